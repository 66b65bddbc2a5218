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
    std::uint16_t firstFatSector = 0;
    std::uint16_t sectorsPerFat = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t firstRootSector = 0;
    std::uint16_t firstDataSector = 0;  // the root directory ends just before it
    std::uint16_t highestCluster = 0;   // clusters + 1
    fat::FatType fatType = fat::FatType::fat12;  // by the highest cluster, as DOS decides it
};

// Reads the fields of a parameter block in the DOS 4 layout. False with a reason when the
// block describes no listable volume (sector size not a multiple of an entry, no root).
bool geometryFromParameterBlock(std::span<const std::uint8_t> block, ListGeometry& geometry,
                                std::string& reason);

using fat::SectorSource;

}  // namespace stampel::host::ls
