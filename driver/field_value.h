#pragma once
// One numeric field of a date part: "$" for the current value, or decimal digits checked
// against the field's range, each echoed as it is set.

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace stampel {

// The decimal digits of value, with a "0" in front below 10 (7 -> 07, 23 -> 23, 100 -> 100).
Text<3> twoDigits(std::uint8_t value);

// Takes one field off the front of text into field and writes "Setting name=value" on
// standard output. A leading "$" stands for current. Otherwise the leading digits are read
// and the non-digits behind them (the separator before the next field) are skipped too.
// False after writing "Invalid integer ..." or "... is outside the valid ..." on the console.
bool parseFieldValue(std::string_view name, Text255& text, std::uint16_t& field,
                     std::uint16_t current, std::uint16_t low, std::uint16_t high);

}  // namespace stampel
