#pragma once
// What stampel-ls needs to know of a volume's layout, taken from the drive parameter block that
// the host's drive table builds (the DOS 4 and later layout), and the sector source it reads.

#include <cstdint>
#include <span>
#include <string>

#include "fat/sector_source.h"
#include "fat/table.h"

namespace stampel::host::ls {

struct ListGeometry {
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;
    std::uint32_t firstFatSector = 0;   // of the FAT read: on FAT32 with mirroring off the active one
    std::uint32_t sectorsPerFat = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t firstRootSector = 0;
    std::uint32_t firstDataSector = 0;  // the FAT12/FAT16 root directory ends just before it
    std::uint32_t highestCluster = 0;   // clusters + 1
    fat::FatType fatType = fat::FatType::fat12;  // by the highest cluster, as DOS decides it
    std::uint32_t rootCluster = 0;      // FAT32: the root directory is a chain from here
};

// Reads the fields of a parameter block in the DOS 4 layout. False with a reason when the
// block describes no listable volume (sector size not a multiple of an entry, no root).
bool geometryFromParameterBlock(std::span<const std::uint8_t> block, ListGeometry& geometry,
                                std::string& reason);
// The same from the extended block of a FAT32 volume (the block, without its length word).
bool geometryFromExtendedBlock(std::span<const std::uint8_t> block, ListGeometry& geometry,
                               std::string& reason);

using fat::SectorSource;

}  // namespace stampel::host::ls
