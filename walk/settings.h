#pragma once
// Program-wide settings and the requested date and time, filled by the command line.

#include <cstdint>

#include "base/text.h"

namespace stampel {

struct Settings {
    std::uint8_t writesEnabled = 1;  // off: preview mode
    std::uint8_t includeFiles = 1;   // off: directories only
    std::uint8_t confirmEach = 0;
    std::uint8_t exitRequested = 0;
    std::uint8_t recurse = 0;
};

// Which stamps a change rewrites, as the host asks (--clamp, --all-stamps).
struct StampRule {
    bool clampToEarlier = false;  // a stamp only ever moves earlier
    bool allStamps = false;       // the creation stamp and the last-access date as well
};

// FFFFh in a field keeps that field of each stamp.
constexpr std::uint16_t keepField = 0xFFFF;

struct DateSpec {
    std::uint16_t year = keepField;
    std::uint16_t month = keepField;
    std::uint16_t day = keepField;
    std::uint16_t hour = keepField;
    std::uint16_t minute = keepField;
    std::uint16_t second = keepField;
    StampRule rule;
};

Settings& settings();

}  // namespace stampel
