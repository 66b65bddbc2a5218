#pragma once
// FNV-1a, 64 bits: a cheap checksum that catches torn and damaged records.

#include <cstdint>
#include <span>

namespace stampel::host {

constexpr std::uint64_t fnvOffsetBasis = 0xCBF29CE484222325ull;

inline std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes,
                             std::uint64_t hash = fnvOffsetBasis) {
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace stampel::host
