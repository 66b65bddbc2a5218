#pragma once
// Absolute sector transfers of the open drive; a failure is reported in words before false.

#include <cstdint>

#include "machine/machine.h"

namespace stampel {

bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer);
bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer);

// The one request packet of the large-partition form, filled anew before every transfer in
// that form: every one on a FAT16 drive, and those on a FAT12 drive that start or end beyond
// sector 65535.
SectorPacket& sectorPacket();

}  // namespace stampel
