#pragma once
// The packed DOS/FAT date and time of a directory entry, as one 32-bit value (date word in the
// high half, time word in the low half), and its six fields unpacked.

#include <cstdint>

#include "base/checks.h"
#include "fat/stamp.h"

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

// The three below are inline: the walk takes each of them once an entry.

inline UnpackedStamp unpackStamp(std::uint32_t packed) {
    fat::StampFields f = fat::unpackStamp(dateWord(packed), timeWord(packed));
    auto word = [](unsigned value) { return static_cast<std::uint16_t>(value & 0xFFFF); };
    return UnpackedStamp{word(f.year), word(f.month), word(f.day), word(f.hour), word(f.minute), word(f.second)};
}

// An odd second loses one: stamps hold seconds in steps of two. The fields come from a stored
// stamp, the command line's ranges or the DOS clock, so each fits its bits. A year outside 1980
// to 2107 has no date word: it stops the run (215 below 1980, 201 past 2107) rather than wrap
// into another year.
inline std::uint32_t packStamp(const UnpackedStamp& s) {
    unsigned years = checkedSub(s.year, static_cast<std::uint16_t>(fat::stampBaseYear));
    std::uint16_t d = checkedNarrow<std::uint16_t>(fat::dateBits(years, s.month, s.day));
    std::uint16_t t = fat::packTime(s.hour, s.minute, s.second);
    return packedDateTime(d, t);
}

// Days of month in year; 31 for any month number outside 1 to 12 (a damaged stamp).
std::uint16_t daysInMonth(std::uint16_t year, std::uint16_t month);
// roundDayDown for a day past the 28th.
void roundLateDayDown(UnpackedStamp& stamp);
// Lowers a day that the month does not have to its last day, with a line on standard output.
inline void roundDayDown(UnpackedStamp& stamp) {
    // Every month has a 28th: an earlier day needs no look at its month.
    if (stamp.day > 28) roundLateDayDown(stamp);
}

}  // namespace stampel
