#pragma once
// Builds FAT12 and FAT16 images with exact layouts for tests: geometry, directory entries with
// chosen names, attributes, stamps and first clusters, FAT chains and markers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fat/volume_layout.h"

namespace stampel::test {

struct FatGeometry {
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reservedSectors = 1;
    std::uint8_t fatCount = 2;
    std::uint16_t rootEntries = 224;
    std::uint32_t totalSectors = 2880;
    std::uint16_t sectorsPerFat = 0;  // 0: the smallest that holds every cluster
    std::uint8_t media = 0xF0;
};

// A 1.44 MB floppy and a small FAT16 volume, the usual starting points.
FatGeometry floppy144();
FatGeometry smallFat16(std::uint16_t bytesPerSector = 512, std::uint8_t sectorsPerCluster = 4);

struct Stamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};
// Packs a stamp the way FAT stores it (seconds halved).
Stamp packedStamp(int year, int month, int day, int hour, int minute, int second);

// An 11-byte entry name from "NAME.EXT" (or a raw 11-character form when it has no dot and is
// 11 long); names are stored as given, no case change.
std::string entryName(std::string_view dotted);

class FatImage {
public:
    using DirId = int;  // 0 is the root directory
    static constexpr DirId root = 0;

    explicit FatImage(FatGeometry geometry);

    // Entries are appended in order. A subdirectory grows by one cluster when it is full;
    // the root cannot grow. Both return the entry's byte offset in the image.
    std::size_t addFile(DirId dir, std::string_view name, Stamp stamp,
                        std::uint8_t attributes = 0x20, std::uint16_t firstCluster = 0,
                        std::uint32_t size = 0);
    // A subdirectory with "." and "..", its chain of clusters allocated; returns its id.
    DirId addDirectory(DirId parent, std::string_view name, Stamp stamp, int clusters = 1);
    // A raw 32-byte entry, for long-name entries, markers and damage.
    std::size_t addRawEntry(DirId dir, const std::vector<std::uint8_t>& entry32);
    // The long-name entries alone, for an entry of shortName added next (a directory).
    void addLongNameSlots(DirId dir, std::string_view longName, std::string_view shortName);
    // Long-name entries for longName followed by the short entry.
    std::size_t addLongNamed(DirId dir, std::string_view longName, std::string_view shortName,
                             Stamp stamp, std::uint8_t attributes = 0x20);

    void setFatEntry(std::uint16_t cluster, std::uint16_t value);  // in every FAT copy
    std::uint16_t fatEntry(std::uint16_t cluster) const;
    std::uint16_t firstCluster(DirId dir) const;
    const std::vector<std::uint16_t>& clusters(DirId dir) const;
    std::uint16_t allocateCluster();  // a free cluster, marked end of chain

    // Where the image's parts lie, as the format layer's readers see them.
    fat::VolumeLayout layout() const;
    std::uint32_t firstSectorOfCluster(std::uint16_t cluster) const { return layout().firstSectorOf(cluster); }
    std::uint32_t firstRootSector() const;
    std::uint32_t rootSectorCount() const;
    std::uint32_t firstDataSector() const;
    std::uint32_t clusterCount() const;
    std::uint16_t highestCluster() const { return static_cast<std::uint16_t>(clusterCount() + 1); }
    bool fat12() const;
    const FatGeometry& geometry() const { return geo; }

    std::vector<std::uint8_t>& bytes() { return image; }
    const std::vector<std::uint8_t>& bytes() const { return image; }
    // Writes the image to a file.
    void save(const std::string& path) const;

private:
    struct Dir {
        std::vector<std::uint16_t> clusterChain;  // empty for the root
        std::size_t entries = 0;
    };
    std::size_t entryOffset(DirId dir, std::size_t index);
    std::size_t appendEntry(DirId dir);
    void writeBootSector();

    FatGeometry geo;
    std::vector<std::uint8_t> image;
    std::vector<Dir> dirs;
    std::uint16_t nextFree = 2;
};

// Byte offsets at which two images differ.
std::vector<std::size_t> differingOffsets(const std::vector<std::uint8_t>& a,
                                          const std::vector<std::uint8_t>& b);

}  // namespace stampel::test
