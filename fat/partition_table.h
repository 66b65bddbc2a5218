#pragma once
// The MBR partition table in sector 0 of a disk and in each extended boot record.

#include <cstddef>
#include <cstdint>

namespace stampel::fat::mbr {

// Byte offsets into the sector, and into one 16-byte entry.
constexpr std::size_t firstEntry = 446;  // four entries follow
constexpr std::size_t entrySize = 16;
constexpr std::size_t status = 0;        // 8 bits: 00h, or 80h for the boot partition
constexpr std::size_t type = 4;          // 8 bits
constexpr std::size_t firstSector = 8;   // 32 bits, 512-byte sectors
constexpr std::size_t sectorCount = 12;  // 32 bits, 512-byte sectors
constexpr std::size_t signature = 510;   // 16 bits, as in a boot sector

constexpr std::uint8_t gptProtective = 0xEE;

}  // namespace stampel::fat::mbr
