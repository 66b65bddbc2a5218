#include "walk/stamp.h"

#include <string>

#include "base/text.h"
#include "console/output.h"

namespace stampel {

namespace {
bool isLeapYear(std::uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
}  // namespace

std::uint16_t daysInMonth(std::uint16_t year, std::uint16_t month) {
    switch (month) {
        case 2: return isLeapYear(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;
    }
}

void roundLateDayDown(UnpackedStamp& stamp) {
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
