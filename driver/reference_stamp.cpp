#include "driver/reference_stamp.h"

#include <string>

#include "console/output.h"
#include "console/strings.h"
#include "fat/stamp.h"
#include "machine/machine.h"
#include "machine/termination.h"

namespace stampel {

namespace {

// Read-only, hidden, system, volume label, directory, archive: a directory serves too.
constexpr std::uint8_t anyAttribute = 0x3F;
// DOS takes the search name as an ASCIIZ string in a buffer of 80 bytes.
constexpr std::size_t searchNameLength = 79;

void unpackStamp(std::uint16_t date, std::uint16_t time, DateSpec& dateSpec) {
    fat::StampFields f = fat::unpackStamp(date, time);
    dateSpec.year = static_cast<std::uint16_t>(f.year);
    dateSpec.month = static_cast<std::uint16_t>(f.month);
    dateSpec.day = static_cast<std::uint16_t>(f.day);
    dateSpec.hour = static_cast<std::uint16_t>(f.hour);
    dateSpec.minute = static_cast<std::uint16_t>(f.minute);
    dateSpec.second = static_cast<std::uint16_t>(f.second);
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
