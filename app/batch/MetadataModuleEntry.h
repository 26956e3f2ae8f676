#pragma once

#include "metadata/FileMetadata.h"

#include <cstdint>
#include <string>

// What the metadata module offers the batch command, by name (dlsym): C names, and the
// build it was made with, so that a module of another build is never called.
extern "C"
{
    using KelvaneMetadataBuildFunction = const char* (*)();
    using KelvaneMetadataReadFunction = int (*)(const std::string& path, unsigned groups,
                                                FileMetadata& into, std::int64_t knownSize);
}
inline constexpr const char* kMetadataBuildSymbol = "KelvaneMetadataBuild";
inline constexpr const char* kMetadataReadSymbol = "KelvaneMetadataRead";
