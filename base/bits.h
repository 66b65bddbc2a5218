#pragma once
// Bit tests on plain integers.

#include <cstdint>

namespace stampel {

// Whether n is a power of two. std::has_single_bit counts the bits, which without POPCNT in
// the target is a call into libgcc that every run would bind; one AND tells the same.
constexpr bool isPowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace stampel
