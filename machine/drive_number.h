#pragma once
// DOS numbers drives two ways and the machine's calls keep both, as DOS does: the absolute
// transfers and the current drive count from 0 (A: is 0); the calls that take a drive for
// DOS to look up (its parameter block, its current directory) count from 1 (A: is 1) and take
// 0 for the current drive. Each way has a type of its own, so that one cannot pass for the other.

#include <cstdint>

namespace stampel {

// 0 = A:.
struct DriveIndex {
    std::uint8_t value = 0;
    bool operator==(const DriveIndex&) const = default;
};

// 1 = A:, 0 = the current drive.
struct DriveNumber {
    std::uint8_t value = 0;
    bool operator==(const DriveNumber&) const = default;
};

constexpr DriveNumber currentDriveNumber{0};

constexpr DriveNumber driveNumberOf(DriveIndex drive) {
    return DriveNumber{static_cast<std::uint8_t>(drive.value + 1)};
}

}  // namespace stampel
