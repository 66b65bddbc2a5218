#pragma once
// Error numbers in words, for the last line of the exit report.

#include <cstdint>

#include "base/text.h"

namespace stampel {

// Put in place of "%" in the texts that name a drive; nothing changes it.
constexpr char errorDriveLetter = 'A';

// The text of a DOS, input/output, device or run-time error number; "Unexpected error " and
// the number for one that has none.
Text255 errorText(std::uint8_t errorNumber);

}  // namespace stampel
