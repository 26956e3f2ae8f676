#pragma once

#include "text/CString.h"

#include <optional>
#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp, or a given parent), removed with all it holds
// when the object goes. Names and paths are raw bytes, so tests can make any name.
class CTempFolder
{
public:
    CTempFolder();
    explicit CTempFolder(const std::string& parent);
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    ~CTempFolder();

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Bytes() const { return m_path; }
    std::string BytesOf(const std::string& name) const { return m_path + '/' + name; }
    CString PathOf(const std::string& name) const { return CString::FromUtf8(BytesOf(name)); }

    // Fail the running test when the item cannot be made.
    void AddFile(const std::string& name, const std::string& content = {}) const;
    void AddFolder(const std::string& name) const;
    void AddLink(const std::string& name, const std::string& target) const;

    // The names in the folder (or a subfolder), sorted, without "." and "..".
    std::vector<std::string> Names(const std::string& subfolder = {}) const;
    std::optional<std::string> Content(const std::string& name) const;

    static std::string DefaultParent();

private:
    std::string m_path;
};
