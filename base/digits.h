#pragma once
// Whether a piece of text is a plain decimal number.

#include <cctype>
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

}  // namespace stampel
