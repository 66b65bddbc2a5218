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

// Decodes one UTF-8 character at the start of bytes. Returns the bytes it takes (0: bytes is a
// valid but unfinished start), with codePoint set; an invalid start takes 1 byte and gives
// U+FFFD.
std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint);

// Appends the UTF-8 form of codePoint (at most U+10FFFF) to out.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace stampel::host
