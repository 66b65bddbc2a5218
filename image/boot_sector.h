#pragma once
// Decoding of a FAT boot sector into host-order geometry, and the drive parameter blocks that
// DOS would build from it: the classic one, and the extended one of DOS 7.10.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fat/boot_sector.h"
#include "fat/table.h"
#include "fat/volume_layout.h"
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
    std::uint32_t sectorsPerFat = 0;   // the 16-bit field, or on FAT32 the 32-bit one
    // FAT32 only.
    std::uint16_t fatFlags = 0;        // the extended flags word: active FAT, mirroring
    std::uint32_t rootCluster = 0;
    std::uint16_t fsInfoSector = 0;    // extdpb::noSector when there is none
    std::uint16_t backupBootSector = 0;
    // Derived.
    std::uint32_t firstRootSector = 0;  // FAT12/FAT16; on FAT32 the first data sector
    std::uint32_t rootSectors = 0;      // FAT12/FAT16; 0 on FAT32, whose root is a chain
    std::uint32_t firstDataSector = 0;
    std::uint32_t clusterCount = 0;
    // By the count of clusters, as DOS decides it; FAT32 by the FAT32 form of the boot sector,
    // which must come with a FAT32 count.
    fat::FatType fatType = fat::FatType::fat12;
    // The extended boot signature 29h stands before a file-system type of "FAT16   ": the
    // formatter says it wrote 16-bit FAT entries.
    bool labelledFat16 = false;

    bool isFat32() const { return fatType == fat::FatType::fat32; }
};

namespace bpb = fat::bpb;
namespace extflags = fat::extflags;

// Decodes sector 0 (at least 512 bytes). On failure returns false with a short reason that
// names the bad field ("not a FAT12, FAT16 or FAT32 volume: ...").
bool decodeBootSector(std::span<const std::uint8_t> sector, VolumeGeometry& geometry,
                      std::string& reason);

// Where the volume's parts lie, for the format layer's readers.
fat::VolumeLayout volumeLayout(const VolumeGeometry& geometry);

// The parameter block for drive number drive0 (0 = A:) in the layout of DOS major version
// dosMajor (the root-sector field moves at 4).
std::array<std::uint8_t, dpb::size> buildParameterBlock(const VolumeGeometry& geometry,
                                                         std::uint8_t drive0,
                                                         std::uint8_t dosMajor);

// The buffer that INT 21h AX=7302h fills for drive0: the length word and the extended block.
std::array<std::uint8_t, extdpb::bufferSize> buildExtendedParameterBlock(const VolumeGeometry& geometry,
                                                                          std::uint8_t drive0);

}  // namespace stampel::host
