/*
 * Keeps a short list of paths in a JSON file, with no copy in memory: Add and Remove load the list
 * through Read, change it and hand the whole of it to Write. Read answers an unreadable or
 * malformed file with an empty list, while Write reports failures through error. A rename puts the
 * new list in place in one step.
 */
#include "rules/RecentRuleSets.h"

#include "files/SaveFile.h"
#include "rules/JsonText.h"
#include "rules/RuleSet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace
{

constexpr const char* kFormat = "kelvane-recent-rule-sets";
constexpr int kVersion = 1;
// Ten paths, even of 4,096 bytes each written as hexadecimal, fit many times over.
constexpr std::size_t kMaxBytes = 1024 * 1024;

} // namespace

std::string CRecentRuleSets::DefaultFile()
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/kelvane/recent-rule-sets.json";
}

std::vector<CString> CRecentRuleSets::Read() const
{
    std::string text;
    std::string error;
    Json file;
    if (!ReadSmallFile(m_strFile, kMaxBytes, "the list of recent rule sets", &text, &error) ||
        !ParseJsonText(text, &file, &error))
        return {};
    // The contains tests come before at, which throws on a missing key.
    if (!file.is_object() || !file.contains("format") || file.at("format") != kFormat ||
        !file.contains("paths") || !file.at("paths").is_array())
        return {};
    std::vector<CString> paths;
    for (const Json& value : file.at("paths"))
    {
        CString path;
        // An unusable entry is skipped by itself; the rest of the list still counts.
        if (JsonToText(value, &path) && !path.IsEmpty() &&
            std::find(paths.begin(), paths.end(), path) == paths.end() && paths.size() < kMost)
            paths.push_back(std::move(path));
    }
    return paths;
}

bool CRecentRuleSets::Add(const CString& path, std::string* error) const
{
    std::vector<CString> paths = Read();
    // Erasing first moves a known path instead of doubling it: A, B, C with C added becomes C, A,
    // B.
    std::erase(paths, path);
    paths.insert(paths.begin(), path);
    if (paths.size() > kMost)
        paths.resize(kMost);
    return Write(paths, error);
}

bool CRecentRuleSets::Remove(const CString& path, std::string* error) const
{
    std::vector<CString> paths = Read();
    // Nothing to remove counts as success, and the file stays untouched.
    if (std::erase(paths, path) == 0)
        return true;
    return Write(paths, error);
}

bool CRecentRuleSets::Write(const std::vector<CString>& paths, std::string* error) const
{
    const std::size_t slash = m_strFile.rfind('/');
    // A bare file name, or one directly under the root, has no folder to create.
    if (slash != std::string::npos && slash > 0 &&
        !CreateFolders(m_strFile.substr(0, slash), error))
        return false;
    Json list = Json::array();
    for (const CString& path : paths)
        list.push_back(TextToJson(path));
    const Json file{{"format", kFormat}, {"version", kVersion}, {"paths", std::move(list)}};
    // Through a temporary file, as a rule set is written: a failure keeps the old list.
    const std::string temporary = m_strFile + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << file.dump(2) << '\n';
        // Flushing before the test brings buffered write errors to light while the old list is
        // still in place.
        out.flush();
        if (!out)
        {
            *error = std::strerror(errno);
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), m_strFile.c_str()) != 0)
    {
        *error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
