#pragma once
// Disk error words in words: the device-driver code (low byte of lastError) and the BIOS disk
// status (high byte), each from its own table.

#include <cstdint>
#include <string_view>

namespace stampel {

// The text of a device-driver error code, empty when it has none.
std::string_view driverErrorText(std::uint8_t code);
// The text of a BIOS disk status, matched as a whole value; empty when it has none.
std::string_view biosStatusText(std::uint8_t status);

// Writes the texts for driveInfo().lastError on the console: the driver's line first, then the
// BIOS line; zero, one or two lines.
void reportDiskError();

}  // namespace stampel
