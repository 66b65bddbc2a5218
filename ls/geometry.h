#pragma once
// What stampel-ls needs to know of a volume's layout, taken from the drive parameter block that
// the host's drive table builds (the DOS 4 and later layout), and the sector source it reads.

#include <cstdint>
#include <span>
#include <string>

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
    bool fat12 = false;                 // highest cluster at most 4086, as DOS decides it
};

// Reads the fields of a parameter block in the DOS 4 layout. False with a reason when the
// block describes no listable volume (sector size not a multiple of an entry, no root).
bool geometryFromParameterBlock(std::span<const std::uint8_t> block, ListGeometry& geometry,
                                std::string& reason);

// Absolute sectors of one volume, counted from its boot sector.
class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Reads count sectors into buffer (count x bytes per sector long); false when it failed,
    // with a short reason.
    virtual bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
                      std::string& failure) = 0;
};

}  // namespace stampel::host::ls
