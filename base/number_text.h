#pragma once
// Numbers in text: whether a piece of text is a plain decimal number, and a byte in the "06h"
// form of the messages.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace stampel {

// True when s is not empty and holds only the digits 0 to 9.
inline bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Two upper-case hexadecimal digits and "h": "06h", "F8h".
inline std::string hexByte(std::uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[value >> 4], digits[value & 15]} + "h";
}

}  // namespace stampel
