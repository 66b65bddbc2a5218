#pragma once
// Offsets of the drive parameter block fields that the program reads, as DOS lays them out.
// One field moves with DOS 4: the first root directory sector.

#include <cstddef>
#include <cstdint>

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

// The extended block of DOS 7.10 (INT 21h AX=7302h), the only one that describes a FAT32 drive.
// The caller's buffer starts with a 16-bit word, the length of the block that follows; the
// block itself repeats the DOS 4 fields at their offsets and adds 32-bit ones. Offsets below
// count from the start of the block, not of the buffer.
namespace stampel::extdpb {

constexpr std::size_t lengthWord = 0x00;          // in the buffer: 16 bits, bytes of the block
constexpr std::size_t blockStart = 0x02;          // in the buffer: where the block begins
constexpr std::size_t blockSize = 0x3D;           // 61 bytes
constexpr std::size_t bufferSize = blockStart + blockSize;

constexpr std::size_t freeClustersHigh = 0x21;    // 16 bits: high word of the free clusters
constexpr std::size_t fatFlags = 0x23;            // 16 bits: active FAT and mirroring, as the
                                                  // boot sector's extended flags word
constexpr std::size_t fsInfoSector = 0x25;        // 16 bits: sector number, FFFFh none
constexpr std::size_t backupBootSector = 0x27;    // 16 bits: sector number, FFFFh none
constexpr std::size_t firstDataSector = 0x29;     // 32 bits: first sector of cluster 2
constexpr std::size_t highestCluster = 0x2D;      // 32 bits: clusters + 1
constexpr std::size_t sectorsPerFat = 0x31;       // 32 bits: sectors in one copy of the FAT
constexpr std::size_t rootCluster = 0x35;         // 32 bits: first cluster of the root directory
constexpr std::size_t nextFreeSearch = 0x39;      // 32 bits: where a free-cluster search starts

constexpr std::uint16_t noSector = 0xFFFF;        // no FSInfo or backup boot sector

}  // namespace stampel::extdpb
