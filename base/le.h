#pragma once
// Little-endian loads and stores over byte spans; offsets are checked against the span.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/checks.h"

namespace stampel {

inline std::uint8_t load8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return bytes[checkedIndex(offset, bytes.size())];
}

inline std::uint16_t load16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    checkedIndex(offset + 1, bytes.size());
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t load32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    checkedIndex(offset + 3, bytes.size());
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// The eight bytes assembled through one pointer: g++ and clang both make it a single load, which
// the FAT count takes a word of entries at a time with.
inline std::uint64_t load64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    checkedIndex(offset + 7, bytes.size());
    const std::uint8_t* at = bytes.data() + offset;
    return static_cast<std::uint64_t>(at[0]) | (static_cast<std::uint64_t>(at[1]) << 8) |
           (static_cast<std::uint64_t>(at[2]) << 16) | (static_cast<std::uint64_t>(at[3]) << 24) |
           (static_cast<std::uint64_t>(at[4]) << 32) | (static_cast<std::uint64_t>(at[5]) << 40) |
           (static_cast<std::uint64_t>(at[6]) << 48) | (static_cast<std::uint64_t>(at[7]) << 56);
}

inline void store8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
    bytes[checkedIndex(offset, bytes.size())] = value;
}

inline void store16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    checkedIndex(offset + 1, bytes.size());
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    checkedIndex(offset + 3, bytes.size());
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace stampel
