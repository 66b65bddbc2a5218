#include "walk/change_engine.h"

#include <cstdint>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/strings.h"
#include "disk/machine.h"
#include "walk/stamp.h"

namespace stampel {

namespace {

constexpr std::uint8_t nameColumnWidth = 14;
constexpr std::uint8_t escapeKey = 0x1B;
constexpr std::uint8_t ctrlC = 0x03;  // also what waitKey gives for Ctrl+Break

void replaceField(std::uint16_t& field, std::uint16_t requested) {
    if (requested != keepField) field = requested;
}

UnpackedStamp requestedStamp(const UnpackedStamp& old, const DateSpec& request) {
    UnpackedStamp s = old;
    replaceField(s.year, request.year);
    replaceField(s.month, request.month);
    replaceField(s.day, request.day);
    replaceField(s.hour, request.hour);
    replaceField(s.minute, request.minute);
    replaceField(s.second, request.second);
    return s;
}

void applyChange(DirEntry& entry, std::uint32_t newStamp, bool& sectorChanged) {
    entry.setStamp(timeWord(newStamp), dateWord(newStamp));
    sectorChanged = true;
}

std::uint8_t capital(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// Asks on the line already begun and acts on the answer.
void confirmChange(DirEntry& entry, std::uint32_t newStamp, bool& sectorChanged) {
    writeOut("Change? Yes,No,All,Exit: ");
    KeyPress key = waitKey();
    switch (capital(key.character)) {
        case 'A':
            writeOutLine("Changing all remaining files");
            settings().confirmEach = 0;
            applyChange(entry, newStamp, sectorChanged);
            break;
        case 'Y':
            writeOutLine("Yes");
            applyChange(entry, newStamp, sectorChanged);
            break;
        case 'N':
            writeOutLine("No");
            break;
        case 'E':
        case 'X':
        case escapeKey:
        case ctrlC:
            if (settings().writesEnabled) writeOutLine("Writing previous changes and exiting");
            settings().exitRequested = 1;
            break;
        default:
            // Any other key, extended keys (character 0) included: no answer, the walk goes on.
            break;
    }
}

}  // namespace

void changeEntry(DirEntry entry, const DateSpec& dateSpec, bool& sectorChanged,
                 std::string_view prefix) {
    if (entry.isLongName()) return;
    if (!settings().includeFiles && !entry.isDirectory()) return;

    std::uint32_t oldStamp = packedDateTime(entry.date(), entry.time());
    UnpackedStamp stamp = requestedStamp(unpackStamp(oldStamp), dateSpec);
    roundDayDown(stamp);
    std::uint32_t newStamp = packStamp(stamp);

    writeOut(prefix);
    writeOut(padRight(displayName(entry.name()), nameColumnWidth));
    // With --clamp on the host a stamp only ever moves earlier.
    if (newStamp == oldStamp || (machine().clampToEarlier() && newStamp > oldStamp)) {
        writeOutLine("No change");
        return;
    }
    if (!settings().confirmEach) {
        applyChange(entry, newStamp, sectorChanged);
        writeOutLine("");
        return;
    }
    confirmChange(entry, newStamp, sectorChanged);
}

}  // namespace stampel
