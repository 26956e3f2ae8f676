/*
 * Turns dropped URI-list text into local paths. ParseUriList cuts the data into lines and hands
 * each one that is neither blank nor a comment to LocalPath, which checks scheme and host and
 * decodes the rest. An empty path means the line is refused, and the remaining lines are still
 * read.
 */
#include "files/UriList.h"

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace
{

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The path of one file: URL, or an empty text when the line is not a local file.
std::string LocalPath(std::string_view url)
{
    if (!StartsWithNoCase(url, "file:"))
        return {};
    url.remove_prefix(5);
    if (url.substr(0, 2) == "//")
    {
        url.remove_prefix(2);
        const std::size_t slash = url.find('/');
        if (slash == std::string_view::npos)
            return {};
        const std::string_view host = url.substr(0, slash);
        // The length check keeps out longer hosts that merely begin with "localhost".
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return {};
        url.remove_prefix(slash);
    }
    if (url.empty() || url[0] != '/')
        return {};
    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i)
    {
        const char c = url[i];
        // A '%' without two hexadecimal digits after it is kept as an ordinary character.
        if (c == '%' && i + 2 < url.size())
        {
            const int high = HexValue(url[i + 1]);
            const int low = HexValue(url[i + 2]);
            if (high >= 0 && low >= 0)
            {
                if (high == 0 && low == 0)
                    return {}; // no file name holds a zero byte
                // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded bytes skip the test below, so
                // "%23" puts a '#' into the name instead of ending it.
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        if (c == '?' || c == '#')
            break; // a query or fragment is not part of a file name
        path += c;
    }
    return path;
}

} // namespace

std::vector<std::string> ParseUriList(std::string_view data)
{
    std::vector<std::string> paths;
    while (!data.empty())
    {
        std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        // The last line may lack a newline; then all that remains is taken, which ends the loop.
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        std::string path = LocalPath(line);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}
