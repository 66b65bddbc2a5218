#pragma once
// Absolute sector transfers of the open drive; a failure is reported in words before false.

#include <cstdint>

#include "machine/machine.h"

namespace stampel {

bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer);
bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer);

// The one request packet of the large-partition form, filled anew before every transfer on a
// FAT16 drive.
SectorPacket& sectorPacket();

}  // namespace stampel
