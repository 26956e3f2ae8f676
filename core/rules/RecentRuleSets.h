#pragma once

#include "text/CString.h"

#include <cstddef>
#include <string>
#include <vector>

// The rule sets used last, newest first, kept in a small JSON file of their own (its format
// is in docs/rule-set-format.md). Each change is read, made and written at once, so that two
// windows open at the same time lose none of each other's entries.
class CRecentRuleSets
{
public:
    static constexpr std::size_t kMost = 10;

    // The file that holds the list; it need not exist yet.
    explicit CRecentRuleSets(std::string file) : m_strFile(std::move(file)) {}

    // $XDG_CONFIG_HOME/kelvane/recent-rule-sets.json, or under ~/.config.
    static std::string DefaultFile();

    // The list as the file holds it; a missing or damaged file holds none.
    std::vector<CString> Read() const;
    // The path goes to the front, once; the oldest beyond kMost drop out. False with the
    // reason when the file cannot be written.
    bool Add(const CString& path, std::string* error) const;
    bool Remove(const CString& path, std::string* error) const;

    const std::string& GetFile() const { return m_strFile; }

private:
    bool Write(const std::vector<CString>& paths, std::string* error) const;

    std::string m_strFile;
};
