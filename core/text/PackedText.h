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
