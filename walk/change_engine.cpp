#include "walk/change_engine.h"

#include <cstdint>

#include "console/keyboard.h"
#include "console/output.h"
#include "walk/stamp_line.h"

namespace stampel {

namespace {

constexpr std::uint8_t escapeKey = 0x1B;
constexpr std::uint8_t ctrlC = 0x03;  // also what waitKey gives for Ctrl+Break
constexpr std::string_view confirmQuestion = "Change? Yes,No,All,Exit: ";

void applyChange(DirEntry& entry, const StampChange& change, bool& sectorChanged) {
    change.apply(entry);
    sectorChanged = true;
}

std::uint8_t capital(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// Reads the answer to the question on the line already written and acts on it.
void confirmChange(DirEntry& entry, const StampChange& change, bool& sectorChanged) {
    KeyPress key = waitKey();
    switch (capital(key.character)) {
        case 'A':
            writeOutLine("Changing all remaining files");
            settings().confirmEach = false;
            applyChange(entry, change, sectorChanged);
            break;
        case 'Y':
            writeOutLine("Yes");
            applyChange(entry, change, sectorChanged);
            break;
        case 'N':
            writeOutLine("No");
            break;
        case 'E':
        case 'X':
        case escapeKey:
        case ctrlC:
            if (settings().writesEnabled) writeOutLine("Writing previous changes and exiting");
            settings().exitRequested = true;
            break;
        default:
            // Any other key, extended keys (character 0) included: no answer, the walk goes on.
            break;
    }
}

}  // namespace

void endRuledLine(DirEntry entry, const StampChange& change, const StampRule& rule, bool& sectorChanged,
                  EntryLine& line) {
    if (!change.changesAnything()) {
        line.add("No change");
        if (rule.showStamps) {
            line.add(" ");
            line.add(stampsShown(entry, change, rule));
        }
        line.sendLine();
        return;
    }
    if (rule.showStamps) line.add(stampsShown(entry, change, rule));
    if (!settings().confirmEach) {
        applyChange(entry, change, sectorChanged);
        line.sendLine();
        return;
    }
    // The question goes out before the key is read.
    if (rule.showStamps) line.add(" ");
    line.add(confirmQuestion);
    line.send();
    confirmChange(entry, change, sectorChanged);
}

}  // namespace stampel
