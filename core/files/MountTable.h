#pragma once

#include <cstdint>
#include <string>

// The type of the file system mounted from a device, as the system's table of mounts names it
// ("ext4", "fuse.fusefat", "fuseblk"), and *source, where given, what it was mounted from;
// empty when the table does not hold the device.
std::string MountType(std::uint64_t device, std::string* source = nullptr);
