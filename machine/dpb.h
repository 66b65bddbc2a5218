#pragma once
// Offsets of the drive parameter block fields that the program reads, as DOS lays them out.
// One field moves with DOS 4: the first root directory sector.

#include <cstddef>

namespace stampel::dpb {

constexpr std::size_t driveNumber = 0x00;
constexpr std::size_t unitNumber = 0x01;
constexpr std::size_t bytesPerSector = 0x02;        // 16 bits
constexpr std::size_t highestSectorInCluster = 0x04; // 8 bits: sectors per cluster - 1
constexpr std::size_t clusterShift = 0x05;
constexpr std::size_t firstFatSector = 0x06;        // 16 bits: reserved sectors
constexpr std::size_t fatCount = 0x08;
constexpr std::size_t rootEntries = 0x09;           // 16 bits
constexpr std::size_t firstDataSector = 0x0B;       // 16 bits
constexpr std::size_t highestCluster = 0x0D;        // 16 bits: clusters + 1
constexpr std::size_t sectorsPerFat = 0x0F;         // 8 bits before DOS 4, 16 bits after
constexpr std::size_t firstRootSectorDos3 = 0x10;   // 16 bits
constexpr std::size_t firstRootSectorDos4 = 0x11;   // 16 bits
constexpr std::size_t mediaDos3 = 0x16;
constexpr std::size_t mediaDos4 = 0x17;
constexpr std::size_t size = 0x21;                  // the DOS 4 block; the DOS 3 one is shorter

}  // namespace stampel::dpb
