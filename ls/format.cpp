#include "ls/format.h"

#include <cstdio>

#include "base/cp437.h"
#include "fat/stamp.h"

namespace stampel::host::ls {

namespace {

std::string trimmedField(const ListedEntry& e, std::size_t from, std::size_t length) {
    std::size_t end = from + length;
    while (end > from && e.name[end - 1] == ' ') --end;
    std::string out;
    for (std::size_t i = from; i < end; ++i) out += cp437Glyph(e.name[i]);
    return out;
}

// "HH:MM:SS" from a packed time word, or "HH:MM:SS.hh" with hundredths past its second.
std::string clockText(std::uint16_t time, bool withHundredths, unsigned hundredths = 0) {
    char text[32];
    fat::TimeFields t = fat::unpackTime(time);
    unsigned centiseconds = 100u * t.second + hundredths;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, centiseconds / 100);
    std::string out = text;
    if (withHundredths) {
        std::snprintf(text, sizeof text, ".%02u", centiseconds % 100);
        out += text;
    }
    return out;
}

}  // namespace

std::string dateText(std::uint16_t date) {
    char text[16];
    fat::DateFields d = fat::unpackDate(date);
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    return text;
}

std::string stampText(std::uint16_t date, std::uint16_t time) {
    return dateText(date) + " " + clockText(time, false);
}

std::string creationText(std::uint16_t date, std::uint16_t time, std::uint8_t hundredths) {
    return dateText(date) + " " + clockText(time, true, hundredths);
}

std::string shortDisplayName(const ListedEntry& e) {
    if (e.isVolumeLabel()) return trimmedField(e, 0, entry::nameLength);
    std::string base = trimmedField(e, 0, 8);
    std::string extension = trimmedField(e, 8, 3);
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
    std::string line = stampText(e.date, e.time) + "  ";
    if (longForm) {
        line += creationText(e.creationDate, e.creationTime, e.creationHundredths) + "  " +
                dateText(e.accessDate) + "  ";
    }
    line += std::string(size) + "  " + attributeText(e.attributes) + "  " + shortDisplayName(e);
    if (!e.longName.empty()) line += "  " + e.longName;
    return line;
}

}  // namespace stampel::host::ls
