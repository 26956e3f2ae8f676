#include "batch/MetadataModule.h"

#include "batch/MetadataModuleEntry.h"
#include "metadata/MetadataReader.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace
{

struct LoadedModule
{
    KelvaneMetadataReadFunction m_read = nullptr;
    std::string m_strError; // why it could not be loaded
};

const LoadedModule& Module()
{
    static LoadedModule s_module;
    static std::once_flag s_once;
    std::call_once(s_once,
                   []
                   {
                       const std::string path = MetadataModulePath();
                       // Kept for the life of the process: its readers keep global state.
                       void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
                       if (!handle)
                       {
                           const char* why = ::dlerror();
                           s_module.m_strError = why ? why : path + " cannot be loaded";
                           return;
                       }
                       const auto build = reinterpret_cast<KelvaneMetadataBuildFunction>(
                           ::dlsym(handle, kMetadataBuildSymbol));
                       const auto read = reinterpret_cast<KelvaneMetadataReadFunction>(
                           ::dlsym(handle, kMetadataReadSymbol));
                       // Another build's readers may lay out what they fill otherwise.
                       if (!build || !read || std::strcmp(build(), KELVANE_METADATA_BUILD) != 0)
                       {
                           s_module.m_strError = path + " belongs to another build of Kelvane!";
                           return;
                       }
                       s_module.m_read = read;
                   });
    return s_module;
}

std::string ProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return ".";
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string MetadataModulePath()
{
    // In the build tree it lies beside the program; installed, where the package put it.
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/" KELVANE_METADATA_MODULE;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    return folder + "/" KELVANE_METADATA_MODULE_DIR "/" KELVANE_METADATA_MODULE;
}

bool LoadMetadataModule(std::string* error)
{
    const LoadedModule& module = Module();
    if (!module.m_read && error)
        *error = module.m_strError;
    return module.m_read != nullptr;
}

// The core's readers, for the core's metadata cache: this definition keeps the readers'
// own out of the program, and with them their libraries.
int CMetadataReader::Read(const std::string& path, unsigned groups, FileMetadata& into,
                          std::int64_t knownSize)
{
    const LoadedModule& module = Module();
    if (module.m_read)
        return module.m_read(path, groups, into, knownSize);
    if ((groups & ~into.m_nGroupsRead) != 0 && into.m_strFileError.empty())
        into.m_strFileError = "the metadata readers cannot be loaded (" + module.m_strError + ")";
    return 0;
}
