#pragma once
// Names as the user types them and as directory entries store them (8 + 3 bytes, no dot).

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace stampel {

// Eleven bytes in directory-entry form.
struct ShortName {
    static constexpr std::size_t nameLength = 8;  // the name's bytes; the extension's follow
    static constexpr std::size_t fullLength = 11;
    std::array<char, fullLength> bytes{};
    std::string_view view() const { return std::string_view(bytes.data(), bytes.size()); }
    friend bool operator==(const ShortName&, const ShortName&) = default;
};

// The entry form of a dotted name or pattern; only the first 12 characters of text count.
// "?" matches any one byte, "*" the rest of its field (name or extension).
ShortName makeNamePattern(std::string_view text);
// Whether the 11 name bytes of an entry (as stored, or a ShortName's) match pattern. Inline, and
// reading the entry's bytes only as far as the pattern needs: every entry of a walk is matched.
inline bool matchName(const char* entryName, const ShortName& pattern) {
    for (std::size_t i = 0; i < ShortName::nameLength; ++i) {
        char p = pattern.bytes[i];
        if (p == '*') break;
        if (p != '?' && p != entryName[i]) return false;
    }
    for (std::size_t i = ShortName::nameLength; i < ShortName::fullLength; ++i) {
        char p = pattern.bytes[i];
        if (p == '*') return true;
        if (p != '?' && p != entryName[i]) return false;
    }
    return true;
}
inline bool matchName(const ShortName& entryName, const ShortName& pattern) {
    return matchName(entryName.bytes.data(), pattern);
}
// NAME.EXT, or NAME when the extension is blank; bytes are shown as stored.
// (The same, written straight into a line: walk/display_name.h.)
Text<12> displayName(const ShortName& entryName);

// The next "\"-separated component at the front of path, as typed.
inline std::string_view nextComponent(std::string_view path) {
    return path.substr(0, std::min(path.find('\\'), path.size()));
}
// Removes the next "\"-separated component from the front of path and gives its entry form;
// nothing when no component is left (the caller's level is then the target level).
std::optional<ShortName> takeComponent(Text255& path);

// The program-wide pattern for the last element of the target path (in the header: the walk
// asks for it at every entry).
inline ShortName& namePattern() {
    static ShortName pattern;
    return pattern;
}
// The same element as typed (expanded and upper-cased), for matching long names.
Text255& longNamePattern();

}  // namespace stampel
