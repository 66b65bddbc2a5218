#include "driver/reference_stamp.h"

#include <string>

#include "console/output.h"
#include "console/strings.h"
#include "disk/machine.h"
#include "disk/termination.h"

namespace stampel {

namespace {

// Read-only, hidden, system, volume label, directory, archive: a directory serves too.
constexpr std::uint8_t anyAttribute = 0x3F;
// DOS takes the search name as an ASCIIZ string in a buffer of 80 bytes.
constexpr std::size_t searchNameLength = 79;

void unpackStamp(std::uint16_t date, std::uint16_t time, DateSpec& dateSpec) {
    dateSpec.year = static_cast<std::uint16_t>(1980 + (date >> 9));
    dateSpec.month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
    dateSpec.day = static_cast<std::uint16_t>(date & 0x1F);
    dateSpec.hour = static_cast<std::uint16_t>(time >> 11);
    dateSpec.minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
    dateSpec.second = static_cast<std::uint16_t>(2 * (time & 0x1F));
}

}  // namespace

bool readReferenceStamp(std::string_view fileName, DateSpec& dateSpec) {
    Text<searchNameLength> searchName(upperCaseText(fileName).view());
    FindResult match = machine().findFirst(searchName.view(), anyAttribute);
    runTime().dosError = match.found ? 0 : match.dosError;
    if (!match.found) {
        writeConLine("Couldn't find reference file " + std::string(fileName));
        return false;
    }
    unpackStamp(match.date, match.time, dateSpec);
    return true;
}

}  // namespace stampel
