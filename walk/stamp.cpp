#include "walk/stamp.h"

#include <string>

#include "base/checks.h"
#include "base/text.h"
#include "console/output.h"
#include "fat/stamp.h"

namespace stampel {

namespace {
constexpr std::uint16_t baseYear = fat::stampBaseYear;

std::uint16_t word(unsigned value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

bool isLeapYear(std::uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
}  // namespace

UnpackedStamp unpackStamp(std::uint32_t packed) {
    fat::StampFields f = fat::unpackStamp(dateWord(packed), timeWord(packed));
    UnpackedStamp s;
    s.year = word(f.year);
    s.month = word(f.month);
    s.day = word(f.day);
    s.hour = word(f.hour);
    s.minute = word(f.minute);
    s.second = word(f.second);
    return s;
}

// The fields come from a stored stamp, the command line's ranges or the DOS clock, so each fits
// its bits. A year outside 1980 to 2107 has no date word: it stops the run (215 below 1980, 201
// past 2107) rather than wrap into another year.
std::uint32_t packStamp(const UnpackedStamp& s) {
    unsigned years = checkedSub(s.year, baseYear);
    std::uint16_t d = checkedNarrow<std::uint16_t>(fat::dateBits(years, s.month, s.day));
    std::uint16_t t = fat::packTime(s.hour, s.minute, s.second);
    return packedDateTime(d, t);
}

std::uint16_t daysInMonth(std::uint16_t year, std::uint16_t month) {
    switch (month) {
        case 2: return isLeapYear(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;
    }
}

void roundDayDown(UnpackedStamp& stamp) {
    std::uint16_t days = daysInMonth(stamp.year, stamp.month);
    if (stamp.day <= days) return;
    Text<80> line("Rounding day down - ");
    line += std::to_string(stamp.day);
    line += " > ";
    line += std::to_string(days);
    line += " days in month ";
    line += std::to_string(stamp.month);
    writeOutLine(line);
    stamp.day = days;
}

}  // namespace stampel
