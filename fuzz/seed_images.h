#pragma once
// Small FAT12 and FAT16 volumes for the fuzz targets: the fixed image of the command-line
// target and the seeds of the image target's corpus.

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::fuzz {

struct SeedImage {
    std::string name;
    std::vector<std::uint8_t> bytes;  // the volume up to its last byte that is not zero
};

// A FAT12 volume of 200 sectors with a tree three levels deep, long names included.
std::vector<std::uint8_t> treeImage();

// Every seed volume: sector sizes of 512 to 4096 bytes, FAT12 and FAT16, chains that loop,
// break or lead back, a deep chain of directories, damaged stamps.
std::vector<SeedImage> seedImages();

// The image without its trailing zeros (whole sectors kept), as the corpus stores it.
std::vector<std::uint8_t> withoutTrailingZeros(std::vector<std::uint8_t> image, std::size_t sectorSize);

}  // namespace stampel::fuzz
