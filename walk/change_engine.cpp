#include "walk/change_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/keyboard.h"
#include "console/output.h"
#include "walk/stamp_change.h"
#include "walk/stamp_line.h"

namespace stampel {

namespace {

constexpr std::uint8_t nameColumnWidth = 14;
constexpr std::size_t longestName = 12;  // NAMENAME.EXT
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

// The text of an entry's line (prefix, name column, ending), gathered so that it goes out in
// one write; the line end follows in a write of its own. A part that does not fit (a prefix
// near its 255 characters) is written as it comes, so the bytes written are the same either way.
class EntryLine {
public:
    void add(std::string_view text) {
        if (text.size() > bytes.size() - length) {
            send();
            if (text.size() > bytes.size()) {
                writeOut(text);
                return;
            }
        }
        std::copy_n(text.data(), text.size(), bytes.data() + length);
        length += text.size();
    }
    // The entry's name, blank-filled to its column.
    void addName(DirEntry entry) {
        static_assert(longestName <= nameColumnWidth);
        if (bytes.size() - length < nameColumnWidth) send();
        // The column's blanks first (a copy of known length), then the name over them.
        constexpr std::string_view blanks = "              ";
        static_assert(blanks.size() == nameColumnWidth);
        char* out = bytes.data() + length;
        std::copy_n(blanks.data(), nameColumnWidth, out);
        writeDisplayName(reinterpret_cast<const char*>(entry.nameBytes().data()), out);
        length += nameColumnWidth;
    }
    void send() {
        if (length != 0) writeOut(std::string_view(bytes.data(), length));
        length = 0;
    }
    // What is gathered, then the line end (a write of its own, as every line end is).
    void sendLine() {
        writeOutLine(std::string_view(bytes.data(), length));
        length = 0;
    }

private:
    std::array<char, 320> bytes;
    std::size_t length = 0;
};

}  // namespace

bool changeEntry(DirEntry entry, const StampRequest& request, bool& sectorChanged,
                 std::string_view prefix) {
    if (entry.isLongName()) return false;
    if (!settings().includeFiles && !entry.isDirectory()) return false;

    // The host's rule decides which stamps take the new one (--all-stamps) and whether a stamp
    // may move later (--clamp).
    const StampRule& rule = request.rule();
    StampChange change(entry, request.stampFor(packedDateTime(entry.date(), entry.time())), rule);

    EntryLine line;
    line.add(prefix);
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
