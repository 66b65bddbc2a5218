#pragma once
// Code page 437, the character set of the program's texts and of the names on its disks, and
// the conversions to and from the UTF-8 of the Linux side.

#include <cstdint>
#include <string>
#include <string_view>

namespace stampel::host {

// The UTF-8 form of the glyph that byte shows on a PC screen. Bytes 01h-1Fh and 7Fh give their
// pictures (1Bh is an arrow, not an escape), 00h a blank, 20h-7Eh themselves.
std::string_view cp437Glyph(std::uint8_t byte);

// The code page 437 byte that shows code point, or -1 when it has none.
int cp437FromUnicode(char32_t codePoint);

// UTF-8 text in code page 437: each character that has no byte there, and each byte that is
// not valid UTF-8, becomes '?'.
std::string utf8ToCp437(std::string_view utf8);

// True when every character of utf8 is valid UTF-8 with a byte in code page 437, so that the
// conversion above puts no '?' of its own in.
bool cp437CanHold(std::string_view utf8);

// Decodes one UTF-8 character at the start of bytes. Returns the bytes it takes (0: bytes is a
// valid but unfinished start), with codePoint set; an invalid start takes 1 byte and gives
// U+FFFD.
std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint);

}  // namespace stampel::host
