#pragma once
// Long-name entries: pieces of 13 UTF-16 units stored in directory entries ahead of the short
// entry they name, last piece first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fat/entry.h"

namespace stampel::fat::longName {

// Byte offsets into a long-name entry.
constexpr std::size_t order = 0;      // 8 bits: piece number (orderMask), lastPieceFlag on the first stored
constexpr std::size_t checksum = 13;  // 8 bits: shortNameChecksum of the short entry

constexpr std::uint8_t lastPieceFlag = 0x40;
constexpr std::uint8_t orderMask = 0x1F;
// The attribute byte of a long-name entry.
constexpr std::uint8_t attributes = entry::longNameMask;
constexpr std::size_t unitsPerPiece = 13;
// Where the 13 UTF-16 units of a piece lie in its entry (16 bits each).
constexpr std::array<std::size_t, unitsPerPiece> unitOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20,
                                                                22, 24, 28, 30};

// The checksum every piece carries of the 11 name bytes of its short entry.
inline std::uint8_t shortNameChecksum(std::span<const std::uint8_t> nameBytes) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < entry::nameLength; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + nameBytes[i]);
    }
    return sum;
}

}  // namespace stampel::fat::longName
