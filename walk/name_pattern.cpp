#include "walk/name_pattern.h"

#include <algorithm>

namespace stampel {

namespace {
constexpr std::size_t nameLength = 8;
constexpr std::size_t fullLength = 11;
constexpr std::size_t consideredLength = 12;

// Copies as much of text as fits into out[from, from + width), the rest stays blank.
void place(ShortName& out, std::size_t from, std::size_t width, std::string_view text) {
    std::size_t n = std::min(width, text.size());
    std::copy_n(text.data(), n, out.bytes.begin() + static_cast<std::ptrdiff_t>(from));
}

// The bytes of [from, to) up to, not including, the first blank.
std::string_view untilBlank(const ShortName& name, std::size_t from, std::size_t to) {
    std::string_view field = name.view().substr(from, to - from);
    return field.substr(0, field.find(' '));
}
}  // namespace

ShortName makeNamePattern(std::string_view text) {
    text = text.substr(0, std::min(text.size(), consideredLength));
    ShortName result;
    result.bytes.fill(' ');
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        // Without a dot a long name runs on into the extension positions.
        place(result, 0, fullLength, text);
    } else {
        place(result, 0, nameLength, text.substr(0, dot));
        place(result, nameLength, fullLength - nameLength, text.substr(dot + 1));
    }
    return result;
}

bool matchName(const ShortName& entryName, const ShortName& pattern) {
    for (std::size_t i = 0; i < nameLength; ++i) {
        char p = pattern.bytes[i];
        if (p == '*') break;
        if (p != '?' && p != entryName.bytes[i]) return false;
    }
    for (std::size_t i = nameLength; i < fullLength; ++i) {
        char p = pattern.bytes[i];
        if (p == '*') return true;
        if (p != '?' && p != entryName.bytes[i]) return false;
    }
    return true;
}

Text<12> displayName(const ShortName& entryName) {
    Text<12> result(untilBlank(entryName, 0, nameLength));
    std::string_view extension = untilBlank(entryName, nameLength, fullLength);
    if (!extension.empty()) {
        result += '.';
        result += extension;
    }
    return result;
}

std::optional<ShortName> takeComponent(Text255& path) {
    std::string_view rest = path.view();
    std::size_t end = std::min(rest.find('\\'), rest.size());
    // The component is copied out before path is shortened under it.
    Text<consideredLength> taken(rest.substr(0, end));
    std::size_t cut = end < rest.size() ? end + 1 : end;
    path.erasePrefix(cut);
    if (end == 0) return std::nullopt;
    return makeNamePattern(taken.view());
}

ShortName& namePattern() {
    static ShortName pattern;
    return pattern;
}

}  // namespace stampel
