#pragma once
// Program-wide settings and the requested date and time, filled by the command line.

#include <cstdint>

#include "base/code_page.h"
#include "base/text.h"

namespace stampel {

struct Settings {
    bool writesEnabled = true;  // off: preview mode
    bool includeFiles = true;   // off: directories only
    bool confirmEach = false;
    bool exitRequested = false;
    bool recurse = false;
};

// Which stamps a change rewrites and shows, as the host asks (--clamp, --all-stamps,
// --show-stamps).
struct StampRule {
    bool clampToEarlier = false;  // a stamp only ever moves earlier
    bool allStamps = false;       // the creation stamp and the last-access date as well
    bool showStamps = false;      // each entry line ends with the stamps before and after
};

// How names are matched, as the host asks (--long-names, --codepage).
struct NameRule {
    bool longNames = false;  // a name or component may match an entry's long name too
    // The code page of the names on the volume and of the program's texts; must outlive the run.
    const host::CodePage* codePage = &host::dosCodePage();
};

// What the host asks of the program beyond its command line.
struct HostRequests {
    StampRule stamps;
    NameRule names;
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

// In the header: the walk asks for it several times at every entry.
inline Settings& settings() {
    static Settings s;
    return s;
}
// The name rule of this run, set once at start.
NameRule& nameRule();

}  // namespace stampel
