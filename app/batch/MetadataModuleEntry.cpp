// The metadata module's entry points: the readers of the core, built into the module.
#include "batch/MetadataModuleEntry.h"

#include "metadata/MetadataReader.h"

extern "C" __attribute__((visibility("default"))) const char* KelvaneMetadataBuild()
{
    return KELVANE_METADATA_BUILD;
}

extern "C" __attribute__((visibility("default"))) int
KelvaneMetadataRead(const std::string& path, unsigned groups, FileMetadata& into,
                    std::int64_t knownSize)
{
    return CMetadataReader::Read(path, groups, into, knownSize);
}
