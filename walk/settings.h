#pragma once
// Program-wide settings and the requested date and time, filled by the command line.

#include <cstdint>

#include "base/text.h"

namespace stampel {

struct Settings {
    bool writesEnabled = true;  // off: preview mode
    bool includeFiles = true;   // off: directories only
    bool confirmEach = false;
    bool exitRequested = false;
    bool recurse = false;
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
