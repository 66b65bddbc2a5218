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

// A word of bytes, the first in the lowest byte: Word is std::uint64_t for the 8 name bytes,
// std::uint32_t for the dot and the 3 extension bytes.
template <typename Word>
constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;
template <typename Word>
constexpr Word blanks = ones<Word> * ' ';

template <typename Word>
inline Word swapBytes(Word word) {
    if constexpr (sizeof word == 8) return __builtin_bswap64(word);
    else return __builtin_bswap32(word);
}

template <typename Word>
inline Word loadWord(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = swapBytes(word);
    return word;
}

template <typename Word>
inline void storeWord(Word word, char* out) {
    if constexpr (std::endian::native == std::endian::big) word = swapBytes(word);
    std::memcpy(out, &word, sizeof word);
}

// How many bytes of word come before its first blank (all when it has none). The lowest flag of
// a zero byte in word ^ blanks is exact: no borrow reaches it from the bytes below, not zero.
template <typename Word>
inline std::size_t bytesBeforeBlank(Word word) {
    Word x = word ^ blanks<Word>;
    Word zeroFlags = (x - ones<Word>) & ~x & (ones<Word> * 0x80);
    return zeroFlags == 0 ? sizeof word : static_cast<std::size_t>(std::countr_zero(zeroFlags)) / 8;
}

// Word's first n bytes, blanks after them.
template <typename Word>
inline Word blankFrom(Word word, std::size_t n) {
    Word kept = n == sizeof word ? static_cast<Word>(~Word{0}) : static_cast<Word>((Word{1} << (8 * n)) - 1);
    return (word & kept) | (blanks<Word> & ~kept);
}

}  // namespace displayname

// The name shown, written to out (room for 12) from the 11 name bytes of an entry; returns how
// many bytes it takes. Bytes are shown as stored. The name and the extension each go out as
// one word with blanks past their text: of out's first 12 bytes, some past the name may be
// made blanks, and none is otherwise written (the walk's lines have blanks there).
inline std::size_t writeDisplayName(const char* nameBytes, char* out) {
    using namespace displayname;
    static_assert(ShortName::nameLength == 8 && ShortName::fullLength == 11);
    auto name = loadWord<std::uint64_t>(nameBytes);
    std::size_t n = bytesBeforeBlank(name);
    storeWord(blankFrom(name, n), out);
    if (nameBytes[ShortName::nameLength] == ' ') return n;  // no extension: no dot either
    // The dot in place of the last name byte before the extension: a word of dot and extension.
    auto dotted = (loadWord<std::uint32_t>(nameBytes + ShortName::nameLength - 1) & ~std::uint32_t{0xFF}) | '.';
    std::size_t m = bytesBeforeBlank(dotted);
    storeWord(blankFrom(dotted, m), out + n);
    return n + m;
}

}  // namespace stampel
