#pragma once

// The Windows-1252 byte table that the letter tests of the Case rule are defined on.
namespace Cp1252
{

// The byte that encodes c, or -1 when Windows-1252 has none. An escaped raw byte
// (U+DC80..U+DCFF) stands for itself.
int ByteOf(char32_t c);

// The case partner of a byte, or the byte itself.
unsigned char ToLower(unsigned char byte);
unsigned char ToUpper(unsigned char byte);

} // namespace Cp1252
