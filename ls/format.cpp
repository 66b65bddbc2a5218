#include "ls/format.h"

#include <cstdio>

#include "fat/stamp_text.h"

namespace stampel::host::ls {

namespace {

const CodePage*& namesCodePage() {
    static const CodePage* page = &dosCodePage();
    return page;
}

// lower: the field's capitals A to Z are shown small, as its case flag asks.
std::string trimmedField(const ListedEntry& e, std::size_t from, std::size_t length, bool lower = false) {
    std::size_t end = from + length;
    while (end > from && e.name[end - 1] == ' ') --end;
    std::string out;
    for (std::size_t i = from; i < end; ++i) {
        std::uint8_t b = e.name[i];
        if (lower && b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
        out += namesCodePage()->glyph(b);
    }
    return out;
}

}  // namespace

void showNamesIn(const CodePage& page) { namesCodePage() = &page; }

std::string shortDisplayName(const ListedEntry& e) {
    if (e.isVolumeLabel()) return trimmedField(e, 0, entry::nameLength);
    std::string base = trimmedField(e, 0, 8, (e.caseFlags & entry::lowerCaseName) != 0);
    std::string extension = trimmedField(e, 8, 3, (e.caseFlags & entry::lowerCaseExtension) != 0);
    return extension.empty() ? base : base + "." + extension;
}

std::string attributeText(std::uint8_t a) {
    std::string out = "----";
    if ((a & entry::readOnly) != 0) out[0] = 'R';
    if ((a & entry::hidden) != 0) out[1] = 'H';
    if ((a & entry::system) != 0) out[2] = 'S';
    if ((a & entry::archive) != 0) out[3] = 'A';
    return out;
}

std::string entryLine(const ListedEntry& e, bool longForm) {
    char size[16];
    if (e.isVolumeLabel()) {
        std::snprintf(size, sizeof size, "%-10s", "<VOL>");
    } else if (e.isDirectory()) {
        std::snprintf(size, sizeof size, "%-10s", "<DIR>");
    } else {
        std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(e.size));
    }
    std::string line = fat::stampText(e.date, e.time) + "  ";
    if (longForm) {
        line += fat::creationText(e.creationDate, e.creationTime, e.creationHundredths) + "  " +
                fat::dateText(e.accessDate) + "  ";
    }
    line += std::string(size) + "  " + attributeText(e.attributes) + "  " + shortDisplayName(e);
    if (!e.longName.empty()) line += "  " + e.longName;
    return line;
}

}  // namespace stampel::host::ls
