#include "walk/name_pattern.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The 8 name bytes as one word, the first in the lowest byte.
std::uint64_t nameWord(const char* nameBytes) {
    static_assert(nameLength == 8);
    std::uint64_t word;
    std::memcpy(&word, nameBytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t blanks = ones * ' ';

// How many bytes of word come before its first blank (8 when it has none). The lowest flag of
// a zero byte in word ^ blanks is exact: no borrow reaches it from the bytes below, not zero.
std::size_t bytesBeforeBlank(std::uint64_t word) {
    std::uint64_t x = word ^ blanks;
    std::uint64_t zeroFlags = (x - ones) & ~x & (ones * 0x80);
    return zeroFlags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(zeroFlags)) / 8;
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

std::size_t writeDisplayName(const char* nameBytes, char* out) {
    // The name part as one word: its bytes up to the first blank, blanks after them.
    std::uint64_t word = nameWord(nameBytes);
    std::size_t n = bytesBeforeBlank(word);
    std::uint64_t kept = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    word = (word & kept) | (blanks & ~kept);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, 8);
    if (nameBytes[nameLength] == ' ') return n;  // no extension: no dot either
    out[n++] = '.';
    for (std::size_t i = nameLength; i < fullLength && nameBytes[i] != ' '; ++i) out[n++] = nameBytes[i];
    return n;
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
