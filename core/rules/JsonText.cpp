/*
 * Turns names into JSON values and back, and takes a file from disk to a parsed JSON value.
 * TextToJson and JsonToText are each other's inverse, with a hex object standing in where a JSON
 * string could not hold the bytes. Reading is split in two: ReadSmallFile bounds how many bytes
 * are taken in, and ParseJsonText bounds the nesting before the library builds anything. The
 * functions share no state. A reader that fails returns false, sets a reason that begins with "it"
 * and leaves its result untouched.
 */
#include "rules/JsonText.h"

#include "files/UriList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Far deeper than any file of ours nests.
constexpr std::size_t kDeepestNesting = 64;

// Line and column (both from 1) of a byte offset, for a message about a broken text.
std::string Where(std::string_view text, std::size_t offset)
{
    // An offset past the end counts as the end, which keeps the loop inside the text.
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n')
        {
            ++line;
            lineStart = i + 1;
        }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Where the nesting of arrays and objects first goes deeper than the limit, or npos.
std::size_t TooDeepAt(std::string_view text)
{
    // Only brackets outside strings count. This is no check of the syntax: mismatched or surplus
    // closing brackets are left for the parser to refuse.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and an escaped backslash does not escape what follows it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // 64 levels pass; the bracket that opens the 65th is the one reported.
            if (++depth > kDeepestNesting)
                return i;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return std::string_view::npos;
}

// Uses a larger unit only where it divides evenly, so the limit is never rounded: 2048 gives "2
// KiB", 1536 gives "1536 bytes".
std::string SizeText(std::size_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The library's message without its "[json.exception.kind.number] " prefix.
std::string Reason(const nlohmann::ordered_json::exception& e)
{
    const std::string what = e.what();
    const std::size_t end = what.find("] ");
    // A message without the expected prefix is passed on whole rather than cut at a chance
    // bracket.
    return what.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? what.substr(end + 2)
                                                                              : what;
}

} // namespace

nlohmann::ordered_json TextToJson(const CString& text)
{
    const std::string bytes = text.ToUtf8();
    // A single raw byte sends the whole text to the hex form, not just that byte.
    if (std::none_of(text.begin(), text.end(), CString::IsRawByte))
        return bytes;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes)
    {
        // Made unsigned first: a negative char would give a negative index after the shift.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    // The inner pair of a string and a value makes the library build an object here, not an array.
    return nlohmann::ordered_json{{"bytes", std::move(hex)}};
}

bool JsonToText(const nlohmann::ordered_json& value, CString* text)
{
    if (value.is_string())
    {
        *text = CString::FromUtf8(value.get_ref<const std::string&>());
        return true;
    }
    // Exactly one key is accepted, so an object with anything beside "bytes" is refused rather
    // than partly read.
    if (!value.is_object() || value.size() != 1 || !value.contains("bytes") ||
        !value.at("bytes").is_string())
        return false;
    const std::string& hex = value.at("bytes").get_ref<const std::string&>();
    if (hex.size() % 2 != 0)
        return false;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
        // A negative value marks a character that is no hex digit. For "e9" the two are 14 and 9,
        // and 14 * 16 + 9 = 233 is the byte.
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    *text = CString::FromUtf8(bytes);
    return true;
}

bool ReadSmallFile(const std::string& path, std::size_t limit, const char* what, std::string* text,
                   std::string* error)
{
    const auto fail = [&](int code)
    {
        *error = std::string("it cannot be read: ") + std::strerror(code);
        return false;
    };
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise; it changes nothing for a
    // regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        // Kept before close, which may set errno itself.
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    // Asked of the open descriptor and not of the path, so the file checked is the file read.
    if (!S_ISREG(st.st_mode))
    {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        *error = "it is not a regular file";
        return false;
    }
    const std::string tooBig =
        "it is larger than " + SizeText(limit) + ", the most that " + what + " may have";
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
    {
        ::close(fd);
        *error = tooBig;
        return false;
    }
    // The size from fstat is only a hint for the reservation; the loop reads until the end of the
    // file or one byte too many.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // One byte past the limit tells a file that grew after fstat.
    while (bytes.size() <= limit)
    {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof(buffer), limit + 1 - bytes.size()));
        // A signal came before any data did; the read is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (bytes.size() > limit)
    {
        *error = tooBig;
        return false;
    }
    *text = std::move(bytes);
    return true;
}

bool ParseJsonText(std::string_view text, nlohmann::ordered_json* value, std::string* error)
{
    // Must come before the parse, which would already have built the nested values.
    if (const std::size_t at = TooDeepAt(text); at != std::string_view::npos)
    {
        *error = "it nests arrays and objects deeper than " + std::to_string(kDeepestNesting) +
                 " levels (" + Where(text, at) + ")";
        return false;
    }
    // The specific parse_error is caught ahead of its base class, since only it carries the byte
    // position.
    try
    {
        *value = nlohmann::ordered_json::parse(text);
        return true;
    }
    catch (const nlohmann::ordered_json::parse_error& e)
    {
        // The library counts the byte it stopped at from 1.
        *error = "it is not JSON text (" + Where(text, e.byte > 0 ? e.byte - 1 : 0) + ")";
    }
    catch (const nlohmann::ordered_json::exception& e)
    {
        // A number beyond what the library holds, and whatever else it refuses.
        *error = "it holds what cannot be read as JSON (" + Reason(e) + ")";
    }
    return false;
}
