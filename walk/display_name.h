#pragma once
// An entry's name as DOS shows it (NAME.EXT, or NAME when the extension is blank), written
// straight from its 11 stored bytes. Inline: the walk writes it into the line of every entry.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "walk/name_pattern.h"

namespace stampel {

namespace displayname {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t blanks = ones * ' ';

// The 8 name bytes as one word, the first in the lowest byte.
inline std::uint64_t nameWord(const char* nameBytes) {
    static_assert(ShortName::nameLength == 8);
    std::uint64_t word;
    std::memcpy(&word, nameBytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// How many bytes of word come before its first blank (8 when it has none). The lowest flag of
// a zero byte in word ^ blanks is exact: no borrow reaches it from the bytes below, not zero.
inline std::size_t bytesBeforeBlank(std::uint64_t word) {
    std::uint64_t x = word ^ blanks;
    std::uint64_t zeroFlags = (x - ones) & ~x & (ones * 0x80);
    return zeroFlags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(zeroFlags)) / 8;
}

}  // namespace displayname

// The name shown, written to out (room for 12) from the 11 name bytes of an entry; returns how
// many bytes it takes. Bytes are shown as stored. Of out's first 8 bytes, those past the name
// are made blanks: the walk's lines, which have blanks there, need no text in between.
inline std::size_t writeDisplayName(const char* nameBytes, char* out) {
    using namespace displayname;
    // The name part as one word: its bytes up to the first blank, blanks after them.
    std::uint64_t word = nameWord(nameBytes);
    std::size_t n = bytesBeforeBlank(word);
    std::uint64_t kept = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    word = (word & kept) | (blanks & ~kept);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, 8);
    if (nameBytes[ShortName::nameLength] == ' ') return n;  // no extension: no dot either
    out[n++] = '.';
    for (std::size_t i = ShortName::nameLength; i < ShortName::fullLength && nameBytes[i] != ' '; ++i) {
        out[n++] = nameBytes[i];
    }
    return n;
}

}  // namespace stampel
