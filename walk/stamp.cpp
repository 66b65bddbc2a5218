#include "walk/stamp.h"

#include <string>

#include "console/output.h"
#include "console/text.h"
#include "errors/checks.h"

namespace stampel {

namespace {
constexpr std::uint16_t baseYear = 1980;

std::uint16_t word(unsigned value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

bool isLeapYear(std::uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
}  // namespace

UnpackedStamp unpackStamp(std::uint32_t packed) {
    std::uint16_t d = dateWord(packed);
    std::uint16_t t = timeWord(packed);
    UnpackedStamp s;
    s.year = word((d >> 9) + baseYear);
    s.month = word((d >> 5) & 0x0F);
    s.day = word(d & 0x1F);
    s.hour = word(t >> 11);
    s.minute = word((t >> 5) & 0x3F);
    s.second = word((t & 0x1F) * 2);
    return s;
}

// The fields come from a stored stamp, the command line's ranges or the DOS clock, so each fits
// its bits. A year outside 1980 to 2107 has no date word: it stops the run (215 below 1980, 201
// past 2107) rather than wrap into another year.
std::uint32_t packStamp(const UnpackedStamp& s) {
    unsigned years = checkedSub(s.year, baseYear);
    std::uint16_t d = checkedNarrow<std::uint16_t>((years << 9) + (unsigned{s.month} << 5) + s.day);
    std::uint16_t t = word((unsigned{s.hour} << 11) + (unsigned{s.minute} << 5) + (s.second >> 1));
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
