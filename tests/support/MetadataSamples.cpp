/*
 * Makes tiny media files by running ffmpeg on generated pictures or silence, and writes Exif and
 * XMP tags into existing images through Exiv2. Both steps return false on failure and leave the
 * reason in one shared string. Success does not clear that string, so it is meaningful only right
 * after a false.
 */
#include "tests/support/MetadataSamples.h"

#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

std::string CMetadataSamples::s_strWhy;

namespace
{

bool Run(const std::vector<std::string>& args)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // No shell is involved, so spaces and quotes in a path or tag value reach the program
        // unchanged.
        execvp(argv[0], argv.data());
        // Reached only when the program could not be started; without it the child would go on
        // running the caller's code.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Extension(const std::string& path)
{
    // Only the last dot counts: "a.b.jpg" gives "jpg". The case is kept, and Make compares with
    // lower-case names.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

} // namespace

bool CMetadataSamples::Make(const std::string& path, const std::map<std::string, std::string>& tags)
{
    const std::string ext = Extension(path);
    // -nostdin keeps ffmpeg from reading the caller's input, and -y replaces an existing file
    // without asking.
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    if (ext == "jpg" || ext == "png" || ext == "tif")
        args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=blue:s=8x6", "-frames:v", "1"});
    else if (ext == "mp3" || ext == "flac" || ext == "m4a")
        args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.1"});
    else if (ext == "ts" || ext == "m2ts" || ext == "mts") // a tenth of a second shows no stream
        args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=red:s=16x16:d=1"});
    else
        args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.1"});
    if (ext == "m4a")
        args.insert(args.end(), {"-c:a", "aac"});
    if (ext == "tif")
        args.insert(args.end(), {"-pix_fmt", "rgb24"});
    for (const auto& [key, value] : tags)
        args.insert(args.end(), {"-metadata", key + "=" + value});
    // ffmpeg applies options to the file named after them, so the output path has to come last.
    args.push_back(path);
    if (!Run(args))
    {
        s_strWhy = "ffmpeg could not make " + path + " (is the package ffmpeg installed?)";
        return false;
    }
    return true;
}

bool CMetadataSamples::SetImageTags(const std::string& path,
                                    const std::map<std::string, std::string>& tags)
{
    try
    {
        const auto image = Exiv2::ImageFactory::open(path);
        // Reading first keeps the tags already in the file, since writing puts back the whole set.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        Exiv2::XmpData& xmp = image->xmpData();
        for (const auto& [key, value] : tags)
        {
            if (key.starts_with("Xmp."))
                xmp[key] = value;
            else
                exif[key] = value;
        }
        // Until here the changes are only in memory, so a key that Exiv2 rejects in the loop
        // leaves the file untouched.
        image->writeMetadata();
        return true;
    }
    catch (const Exiv2::Error& e)
    {
        s_strWhy = std::string("exiv2 could not write to ") + path + ": " + e.what();
        return false;
    }
}
