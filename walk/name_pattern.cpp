#include "walk/name_pattern.h"

#include <algorithm>
#include <cstdint>

#include "walk/display_name.h"

namespace stampel {

namespace {
constexpr std::size_t nameLength = ShortName::nameLength;
constexpr std::size_t fullLength = ShortName::fullLength;
constexpr std::size_t consideredLength = 12;

// Copies as much of text as fits into out[from, from + width), the rest stays blank.
void place(ShortName& out, std::size_t from, std::size_t width, std::string_view text) {
    std::size_t n = std::min(width, text.size());
    std::copy_n(text.data(), n, out.bytes.begin() + static_cast<std::ptrdiff_t>(from));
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

Text<12> displayName(const ShortName& entryName) {
    std::array<char, 12> shown;
    std::size_t n = writeDisplayName(entryName.bytes.data(), shown.data());
    return Text<12>(std::string_view(shown.data(), n));
}

std::optional<ShortName> takeComponent(Text255& path) {
    std::string_view rest = path.view();
    std::size_t end = nextComponent(rest).size();
    // The component is copied out before path is shortened under it.
    Text<consideredLength> taken(rest.substr(0, end));
    std::size_t cut = end < rest.size() ? end + 1 : end;
    path.erasePrefix(cut);
    if (end == 0) return std::nullopt;
    return makeNamePattern(taken.view());
}

Text255& longNamePattern() {
    static Text255 pattern;
    return pattern;
}

}  // namespace stampel
