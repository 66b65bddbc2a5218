#include "walk/change_engine.h"

#include <cstdint>

#include "console/keyboard.h"
#include "console/output.h"
#include "walk/stamp_change.h"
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

bool changeEntry(DirEntry entry, const StampRequest& request, bool& sectorChanged, EntryLine& line) {
    if (entry.isLongName()) return false;
    if (!settings().includeFiles && !entry.isDirectory()) return false;

    // The host's rule decides which stamps take the new one (--all-stamps) and whether a stamp
    // may move later (--clamp).
    const StampRule& rule = request.rule();
    StampChange change(entry, request.stampFor(packedDateTime(entry.date(), entry.time())), rule);

    line.start();
    line.addName(entry);
    // With --show-stamps the line ends with the stamps as they are and as they become.
    if (!change.changesAnything()) {
        line.add("No change");
        if (rule.showStamps) {
            line.add(" ");
            line.add(stampsShown(entry, change, rule));
        }
        line.sendLine();
        return true;
    }
    if (rule.showStamps) line.add(stampsShown(entry, change, rule));
    if (!settings().confirmEach) {
        applyChange(entry, change, sectorChanged);
        line.sendLine();
        return true;
    }
    // The question goes out before the key is read.
    if (rule.showStamps) line.add(" ");
    line.add(confirmQuestion);
    line.send();
    confirmChange(entry, change, sectorChanged);
    return true;
}

}  // namespace stampel
