/*
 * Finds a device's file system by scanning the kernel's mount table line by line until one carries
 * the same "major:minor" text. The first match decides, and a table that cannot be opened gives
 * the same empty answer as an unlisted device.
 */
#include "files/MountTable.h"

#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <sys/types.h>

std::string MountType(std::uint64_t device, std::string* source)
{
    const std::string id = std::to_string(major(static_cast<dev_t>(device))) + ":" +
                           std::to_string(minor(static_cast<dev_t>(device)));
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
    {
        // "36 35 0:52 / /mnt rw,... - fuse.fusefat fusefat rw": the third field is the
        // device, the first after the dash the type.
        std::istringstream fields(line);
        std::string mountId, parentId, lineDevice;
        fields >> mountId >> parentId >> lineDevice;
        // The number of optional fields before the dash varies, so the type cannot be found by
        // counting.
        const std::size_t dash = line.find(" - ");
        if (lineDevice == id && dash != std::string::npos)
        {
            std::istringstream after(line.substr(dash + 3));
            std::string type;
            after >> type;
            if (source)
                after >> *source;
            return type;
        }
    }
    return {};
}
