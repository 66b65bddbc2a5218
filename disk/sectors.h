#pragma once
// Absolute sector transfers of the open drive; a failure is reported in words before false.

#include <cstdint>

namespace stampel {

bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer);
bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer);

}  // namespace stampel
