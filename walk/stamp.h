#pragma once
// The packed DOS/FAT date and time of a directory entry, as one 32-bit value (date word in the
// high half, time word in the low half), and its six fields unpacked.

#include <cstdint>

namespace stampel {

struct UnpackedStamp {
    std::uint16_t year = 1980;  // full year
    std::uint16_t month = 1;
    std::uint16_t day = 1;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
};

constexpr std::uint32_t packedDateTime(std::uint16_t date, std::uint16_t time) {
    return (std::uint32_t{date} << 16) | time;
}
constexpr std::uint16_t dateWord(std::uint32_t packed) { return static_cast<std::uint16_t>(packed >> 16); }
constexpr std::uint16_t timeWord(std::uint32_t packed) { return static_cast<std::uint16_t>(packed & 0xFFFF); }

UnpackedStamp unpackStamp(std::uint32_t packed);
// An odd second loses one: stamps hold seconds in steps of two.
std::uint32_t packStamp(const UnpackedStamp& stamp);

// Days of month in year; 31 for any month number outside 1 to 12 (a damaged stamp).
std::uint16_t daysInMonth(std::uint16_t year, std::uint16_t month);
// Lowers a day that the month does not have to its last day, with a line on standard output.
void roundDayDown(UnpackedStamp& stamp);

}  // namespace stampel
