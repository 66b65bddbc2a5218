#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace stampel::host {

namespace {

// What each byte shows on a PC text screen, as UTF-8.
constexpr std::array<std::string_view, 256> glyphs = {
    " ", "\xE2\x98\xBA", "\xE2\x98\xBB", "\xE2\x99\xA5", "\xE2\x99\xA6", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xE2\x80\xA2",  // 00h
    "\xE2\x97\x98", "\xE2\x97\x8B", "\xE2\x97\x99", "\xE2\x99\x82", "\xE2\x99\x80", "\xE2\x99\xAA", "\xE2\x99\xAB", "\xE2\x98\xBC",  // 08h
    "\xE2\x96\xBA", "\xE2\x97\x84", "\xE2\x86\x95", "\xE2\x80\xBC", "\xC2\xB6", "\xC2\xA7", "\xE2\x96\xAC", "\xE2\x86\xA8",  // 10h
    "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x90", "\xE2\x88\x9F", "\xE2\x86\x94", "\xE2\x96\xB2", "\xE2\x96\xBC",  // 18h
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20h
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28h
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30h
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38h
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40h
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48h
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50h
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58h
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60h
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68h
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70h
    "x", "y", "z", "{", "|", "}", "~", "\xE2\x8C\x82",  // 78h
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",  // 80h
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",  // 88h
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",  // 90h
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",  // 98h
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",  // A0h
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",  // A8h
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",  // B0h
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",  // B8h
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",  // C0h
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",  // C8h
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",  // D0h
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",  // D8h
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",  // E0h
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",  // E8h
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",  // F0h
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",  // F8h
};

// Characters that look the same as a code page 437 glyph and are typed in their place.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 6> lookAlikes = {{
    {U'\u03B2', 0xE1},  // Greek beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign for omega
    {U'\u2205', 0xED},  // empty set for phi
    {U'\u03D5', 0xED},  // phi symbol
    {U'\u2208', 0xEE},  // element of for epsilon
}};

char32_t decodeGlyph(std::string_view utf8) {
    char32_t codePoint = 0;
    decodeUtf8(utf8, codePoint);
    return codePoint;
}

// Code point to byte, sorted by code point, for every glyph and look-alike above 7Fh.
const std::vector<std::pair<char32_t, std::uint8_t>>& reverseTable() {
    static const std::vector<std::pair<char32_t, std::uint8_t>> table = [] {
        std::vector<std::pair<char32_t, std::uint8_t>> t;
        for (std::size_t b = 1; b < glyphs.size(); ++b) {
            char32_t cp = decodeGlyph(glyphs[b]);
            if (cp >= 0x80) t.emplace_back(cp, static_cast<std::uint8_t>(b));
        }
        t.insert(t.end(), lookAlikes.begin(), lookAlikes.end());
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view cp437Glyph(std::uint8_t byte) { return glyphs[byte]; }

int cp437FromUnicode(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    const auto& table = reverseTable();
    auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(codePoint, std::uint8_t{0}));
    if (it == table.end() || it->first != codePoint) return -1;
    return it->second;
}

std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint) {
    constexpr char32_t invalid = U'\uFFFD';
    auto lead = static_cast<unsigned char>(bytes.at(0));
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        codePoint = invalid;
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return 0;
        if (!continuation(bytes[i])) {
            codePoint = invalid;
            return 1;
        }
        value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (value < lowest || value > 0x10FFFF || surrogate) {
        codePoint = invalid;
        return 1;
    }
    codePoint = value;
    return length;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace stampel::host
