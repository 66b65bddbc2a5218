#include "host/key_decoder.h"

#include <array>
#include <utility>

#include "base/cp437.h"

namespace stampel::host {

namespace {

using Status = KeyDecode::Status;

constexpr char escape = 0x1B;

KeyDecode character(std::uint8_t c, std::size_t used) { return {Status::key, {c, 0}, used}; }
KeyDecode extended(std::uint8_t s, std::size_t used) { return {Status::key, {0, s}, used}; }
KeyDecode ignored(std::size_t used) { return {Status::ignored, {}, used}; }
KeyDecode needMore() { return {}; }

// Scan code for the letter that ends a cursor-key or SS3 sequence; 0 for none.
std::uint8_t scanForFinal(char final) {
    switch (final) {
        case 'A': return scan::up;
        case 'B': return scan::down;
        case 'C': return scan::right;
        case 'D': return scan::left;
        case 'F': return scan::end;
        case 'H': return scan::home;
        case 'P': return scan::f1;
        case 'Q': return scan::f1 + 1;
        case 'R': return scan::f1 + 2;
        case 'S': return scan::f1 + 3;
        case 'Z': return scan::shiftTab;
        default: return 0;
    }
}

// Scan code for ESC [ n ~ (VT220 editing and function keys, rxvt and Linux console forms).
std::uint8_t scanForNumber(unsigned n) {
    static constexpr std::array<std::pair<unsigned, std::uint8_t>, 19> table = {{
        {1, scan::home},  {2, scan::insert}, {3, scan::del},        {4, scan::end},
        {5, scan::pageUp}, {6, scan::pageDown}, {7, scan::home},    {8, scan::end},
        {11, scan::f1},   {12, scan::f1 + 1}, {13, scan::f1 + 2},   {14, scan::f1 + 3},
        {15, scan::f1 + 4}, {17, scan::f1 + 5}, {18, scan::f1 + 6}, {19, scan::f1 + 7},
        {20, scan::f1 + 8}, {21, scan::f1 + 9}, {23, scan::f11},
    }};
    if (n == 24) return scan::f12;
    for (auto [number, code] : table) {
        if (number == n) return code;
    }
    return 0;
}

// ESC [ parameters intermediates final. Modifiers (ESC [ 1 ; 5 A) do not change the key.
KeyDecode decodeCsi(std::string_view bytes, bool complete) {
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') {
        // Linux console F1-F5: ESC [ [ A to ESC [ [ E.
        if (i + 1 >= bytes.size()) return complete ? ignored(bytes.size()) : needMore();
        char f = bytes[i + 1];
        if (f >= 'A' && f <= 'E') return extended(static_cast<std::uint8_t>(scan::f1 + (f - 'A')), 4);
        return ignored(4);
    }
    unsigned first = 0;
    bool inFirst = true;
    for (; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x40 && b <= 0x7E) {
            std::uint8_t code = b == '~' ? scanForNumber(first) : scanForFinal(static_cast<char>(b));
            return code != 0 ? extended(code, i + 1) : ignored(i + 1);
        }
        if (b < 0x20 || b > 0x3F) return ignored(i);  // not a sequence after all
        if (b >= '0' && b <= '9' && inFirst) {
            first = first * 10 + (b - '0');
            if (first > 1000) first = 1000;
        } else {
            inFirst = false;
        }
    }
    return complete ? ignored(bytes.size()) : needMore();
}

// ESC O letter: cursor and F1-F4 keys in application mode, and the application keypad.
KeyDecode decodeSs3(std::string_view bytes, bool complete) {
    if (bytes.size() < 3) return complete ? ignored(bytes.size()) : needMore();
    char f = bytes[2];
    if (std::uint8_t code = scanForFinal(f); code != 0) return extended(code, 3);
    if (f == 'M') return character('\r', 3);
    // Keypad in application mode: j to y stand for * + , - . / and the digits.
    if (f >= 'j' && f <= 'y') return character(static_cast<std::uint8_t>(f - 'j' + '*'), 3);
    return ignored(3);
}

KeyDecode decodeEscape(std::string_view bytes, bool complete) {
    if (bytes.size() == 1) return complete ? character(escape, 1) : needMore();
    if (bytes[1] == '[') return decodeCsi(bytes, complete);
    if (bytes[1] == 'O') return decodeSs3(bytes, complete);
    // Esc followed at once by something else: the Esc key, then that key on its own.
    return character(escape, 1);
}

KeyDecode decodeText(std::string_view bytes, bool complete) {
    char32_t codePoint = 0;
    std::size_t used = decodeUtf8(bytes, codePoint);
    if (used == 0) return complete ? character('?', bytes.size()) : needMore();
    int byte = codePoint == U'\uFFFD' ? -1 : cp437FromUnicode(codePoint);
    return character(byte < 0 ? '?' : static_cast<std::uint8_t>(byte), used);
}

}  // namespace

KeyDecode decodeKey(std::string_view bytes, bool complete) {
    auto b = static_cast<unsigned char>(bytes.at(0));
    switch (b) {
        case 0x1B: return decodeEscape(bytes, complete);
        case 0x00: return extended(scan::ctrlAt, 1);
        case 0x0A:
        case 0x0D: return character('\r', 1);
        case 0x7F: return character(0x08, 1);
        default: break;
    }
    if (b < 0x80) return character(b, 1);
    return decodeText(bytes, complete);
}

}  // namespace stampel::host
