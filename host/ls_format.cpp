#include "host/ls_format.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace stampel::host::ls {

namespace {

// Code points of the bytes 80h to FFh of code page 437.
constexpr std::array<char16_t, 128> upperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string trimmedField(const ListedEntry& e, std::size_t from, std::size_t length) {
    std::size_t end = from + length;
    while (end > from && e.name[end - 1] == ' ') --end;
    std::string out;
    for (std::size_t i = from; i < end; ++i) out += cp437ToUtf8(e.name[i]);
    return out;
}

}  // namespace

std::string cp437ToUtf8(std::uint8_t byte) {
    char16_t c = byte < 0x80 ? char16_t{byte} : upperHalf[byte - 0x80u];
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string stampText(std::uint16_t date, std::uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
                  (date >> 5) & 0x0Fu, date & 0x1Fu, unsigned{time} >> 11, (time >> 5) & 0x3Fu,
                  2u * (time & 0x1Fu));
    return text;
}

std::string shortDisplayName(const ListedEntry& e) {
    if (e.isVolumeLabel()) return trimmedField(e, 0, field::nameLength);
    std::string base = trimmedField(e, 0, 8);
    std::string extension = trimmedField(e, 8, 3);
    return extension.empty() ? base : base + "." + extension;
}

std::string attributeText(std::uint8_t a) {
    std::string out = "----";
    if ((a & attr::readOnly) != 0) out[0] = 'R';
    if ((a & attr::hidden) != 0) out[1] = 'H';
    if ((a & attr::system) != 0) out[2] = 'S';
    if ((a & attr::archive) != 0) out[3] = 'A';
    return out;
}

std::string entryLine(const ListedEntry& e) {
    char size[16];
    if (e.isVolumeLabel()) {
        std::snprintf(size, sizeof size, "%-10s", "<VOL>");
    } else if (e.isDirectory()) {
        std::snprintf(size, sizeof size, "%-10s", "<DIR>");
    } else {
        std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(e.size));
    }
    std::string line = stampText(e.date, e.time) + "  " + size + "  " + attributeText(e.attributes) +
                       "  " + shortDisplayName(e);
    if (!e.longName.empty()) line += "  " + e.longName;
    return line;
}

}  // namespace stampel::host::ls
