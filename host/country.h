#pragma once
// The DOS country information: the date format from --date-format or from the locale.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace stampel::host {

namespace dateformat {
constexpr std::uint16_t mdy = 0;
constexpr std::uint16_t dmy = 1;
constexpr std::uint16_t ymd = 2;
}  // namespace dateformat

// "mdy", "dmy" or "ymd" (either case); nullopt for anything else.
std::optional<std::uint16_t> parseDateFormatOption(std::string_view text);

// The date format whose field order a strftime pattern such as "%d.%m.%Y" has; mdy when the
// pattern does not show all three fields.
std::uint16_t dateFormatFromPattern(std::string_view pattern);

// The date format of the LC_TIME locale of the environment (mdy in the C locale).
std::uint16_t localeDateFormat();

// The 44-byte country record DOS fills in, with dateFormat as its first word.
void fillCountryInfo(std::array<std::uint8_t, 44>& buffer, std::uint16_t dateFormat);

}  // namespace stampel::host
