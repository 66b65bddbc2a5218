#pragma once
// Keys from the BIOS keyboard and the screen width read at start-up.

#include <cstdint>

#include "machine/machine.h"

namespace stampel {

void initConsoleServices();
KeyPress waitKey();
std::uint8_t screenColumns();

}  // namespace stampel
