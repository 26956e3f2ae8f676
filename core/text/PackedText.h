#pragma once

#include "text/CString.h"

#include <string>
#include <string_view>

// Texts held in few bytes (one per ASCII character) for lists of a million rows, made into
// a CString again when shown: seven bits a byte, lowest first, the top bit set on every
// byte but a character's last. Every code unit comes back as it was, even those that UTF-8
// cannot carry.
void PackText(std::string& out, const CString& text);
CString UnpackText(std::string_view bytes);
// The same as PackText of CString::FromUtf8(utf8), without making the text: a path read from
// the system, ASCII mostly, is mostly copied as it is.
void PackUtf8(std::string& out, std::string_view utf8);
