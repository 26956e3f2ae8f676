#pragma once

#include "platform/CString.h"

#include <string>
#include <string_view>

// A text held in few bytes (one per ASCII character) for lists of a million rows, made
// into a CString again when it is shown. Every code unit comes back as it was, even those
// that UTF-8 cannot carry.
class CPackedText
{
public:
    CPackedText() = default;
    explicit CPackedText(const CString& text) { Pack(m_bytes, text); }

    CString Get() const { return Unpack(m_bytes); }
    bool operator==(const CPackedText&) const = default;

    // Seven bits a byte, lowest first, the top bit set on every byte but a character's last.
    static void Pack(std::string& out, const CString& text);
    static CString Unpack(std::string_view bytes);

private:
    std::string m_bytes;
};
