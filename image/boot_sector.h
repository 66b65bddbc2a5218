#pragma once
// Decoding of a FAT boot sector into host-order geometry, and the drive parameter block that
// DOS would build from it.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fat/boot_sector.h"
#include "fat/table.h"
#include "machine/dpb.h"

namespace stampel::host {

struct VolumeGeometry {
    std::uint16_t bytesPerSector = 0;
    std::uint8_t sectorsPerCluster = 0;
    std::uint16_t reservedSectors = 0;
    std::uint8_t fatCount = 0;
    std::uint16_t rootEntries = 0;
    std::uint32_t totalSectors = 0;
    std::uint8_t media = 0;
    std::uint16_t sectorsPerFat = 0;
    // Derived.
    std::uint32_t firstRootSector = 0;
    std::uint32_t rootSectors = 0;
    std::uint32_t firstDataSector = 0;
    std::uint32_t clusterCount = 0;
    fat::FatType fatType = fat::FatType::fat12;  // by the count of clusters, as DOS decides it
    // The extended boot signature 29h stands before a file-system type of "FAT16   ": the
    // formatter says it wrote 16-bit FAT entries.
    bool labelledFat16 = false;
};

namespace bpb = fat::bpb;

// Decodes sector 0 (at least 512 bytes). On failure returns false with a short reason that
// names the bad field ("not a FAT12 or FAT16 volume: ...").
bool decodeBootSector(std::span<const std::uint8_t> sector, VolumeGeometry& geometry,
                      std::string& reason);

// The parameter block for drive number drive0 (0 = A:) in the layout of DOS major version
// dosMajor (the root-sector field moves at 4).
std::array<std::uint8_t, dpb::size> buildParameterBlock(const VolumeGeometry& geometry,
                                                         std::uint8_t drive0,
                                                         std::uint8_t dosMajor);

}  // namespace stampel::host
