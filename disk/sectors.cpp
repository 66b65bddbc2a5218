#include "disk/sectors.h"

namespace stampel {

bool readSectors(std::uint32_t, std::uint16_t, std::uint8_t*) { return false; }
bool writeSectors(std::uint32_t, std::uint16_t, const std::uint8_t*) { return false; }

}  // namespace stampel
