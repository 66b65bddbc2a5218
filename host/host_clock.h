#pragma once
// What the DOS date and time report: the host's local time, a moment given with --now, or the
// SOURCE_DATE_EPOCH of a reproducible build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace stampel::host {

struct DosDateTime {
    DosDate date;
    DosTime time;
};

// "YYYY-MM-DD HH:MM:SS" or, as ISO 8601 writes it, "YYYY-MM-DDTHH:MM:SS": a real calendar day in
// the years 1980 to 2107. "@SECONDS": decimal seconds since 1970 read as UTC, from 1980-01-01
// 00:00:00 to 2107-12-31 23:59:58. False with a reason.
bool parseNowOption(std::string_view text, DosDateTime& result, std::string& error);

// SOURCE_DATE_EPOCH: decimal seconds since 1970 read as UTC. Before 1980 it is clamped to
// 1980-01-01 00:00:00; after 2107-12-31 23:59:58, the last stamp FAT can hold, it is refused.
bool parseSourceDateEpoch(std::string_view text, DosDateTime& result, std::string& error);

// The fixed moment the options and the environment ask for, if any; false with a reason when
// one of them is malformed. --now wins over SOURCE_DATE_EPOCH.
bool chooseClock(const std::optional<DosDateTime>& nowOption, const char* sourceDateEpoch,
                 std::optional<DosDateTime>& fixed, std::string& error);

// The host's local time now, held within what the DOS clock can show.
DosDateTime hostLocalTime();

}  // namespace stampel::host
