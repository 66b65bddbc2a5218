#include "walk/long_names.h"

#include "console/strings.h"

namespace stampel {

namespace {

constexpr char unmapped = '_';

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Glob matching with one point to go back to: the last "*" seen.
bool globMatch(std::string_view name, std::string_view pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

Text255 longNameText(std::u16string_view units, const host::CodePage& codePage) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        int byte = -1;
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            ++i;  // a character beyond 16 bits: no DOS code page has it
        } else if (!isHighSurrogate(u) && !isLowSurrogate(u)) {
            byte = codePage.byteOf(u);
        }
        text += byte < 0 ? unmapped : static_cast<char>(byte);
    }
    return upperCaseText(text);
}

bool matchLongName(std::string_view name, std::string_view pattern) {
    if (globMatch(name, pattern)) return true;
    constexpr std::string_view anyExtension = ".*";
    if (pattern.size() >= anyExtension.size() && pattern.substr(pattern.size() - anyExtension.size()) == anyExtension &&
        name.find('.') == std::string_view::npos) {
        return globMatch(name, pattern.substr(0, pattern.size() - anyExtension.size()));
    }
    return false;
}

bool LongNames::matches(DirEntry entry, std::string_view pattern, const host::CodePage& codePage) const {
    if (named) return matchLongName(longNameText(assembler.name(), codePage).view(), pattern);
    return matchLongName(upperCaseText(displayName(entry.name()).view()).view(), pattern);
}

}  // namespace stampel
