#include "driver/field_value.h"

#include <cstdint>
#include <string>

#include "base/checks.h"
#include "console/output.h"

namespace stampel {

namespace {

constexpr std::size_t maxDigits = 20;
constexpr std::uint64_t largestInteger = 2147483647;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves the leading digits of text into the result, keeping at most maxDigits of them.
Text<maxDigits> takeDigits(Text255& text) {
    Text<maxDigits> digits;
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n])) ++n;
    digits.assign(text.view().substr(0, n));
    text.erasePrefix(n);
    return digits;
}

void skipNonDigits(Text255& text) {
    std::size_t n = 0;
    while (n < text.size() && !isDigit(text[n])) ++n;
    text.erasePrefix(n);
}

// The value of digits; nothing when it is empty or exceeds largestInteger.
bool readInteger(std::string_view digits, std::uint32_t& value) {
    if (digits.empty()) return false;
    std::uint64_t sum = 0;
    for (char c : digits) {
        sum = checkedAdd<std::uint64_t>(checkedMul<std::uint64_t>(sum, 10),
                                        static_cast<std::uint64_t>(c - '0'));
        if (sum > largestInteger) return false;  // stop before the sum could grow further
    }
    value = static_cast<std::uint32_t>(sum);
    return true;
}

void echoField(std::string_view name, std::uint16_t value, bool asTwoDigits) {
    std::string line = "Setting ";
    line += name;
    line += '=';
    if (asTwoDigits) {
        line += twoDigits(checkedNarrow<std::uint8_t>(value)).view();
    } else {
        line += std::to_string(value);
    }
    writeOutLine(line);
}

}  // namespace

Text<3> twoDigits(std::uint8_t value) {
    Text<3> digits(value < 10 ? "0" : "");
    digits += std::to_string(value);
    return digits;
}

bool parseFieldValue(std::string_view name, Text255& text, std::uint16_t& field,
                     std::uint16_t current, std::uint16_t low, std::uint16_t high) {
    if (!text.empty() && text[0] == '$') {
        text.erasePrefix(1);
        field = current;
    } else {
        Text<maxDigits> digits = takeDigits(text);
        skipNonDigits(text);
        std::uint32_t value = 0;
        if (!readInteger(digits.view(), value)) {
            writeConLine("Invalid integer " + digits.str());
            return false;
        }
        if (value < low || value > high) {
            writeConLine(std::to_string(value) + " is outside the valid " + std::string(name) +
                         " range " + std::to_string(low) + ".." + std::to_string(high));
            return false;
        }
        field = static_cast<std::uint16_t>(value);
    }
    echoField(name, field, low == 0);
    return true;
}

}  // namespace stampel
