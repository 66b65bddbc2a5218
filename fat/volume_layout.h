#pragma once
// Where the parts of one FAT volume lie, and the rules that follow from its geometry: the first
// sector of a cluster, the FAT copy in use, the first cluster an entry names, where the root
// directory lies. The host fills it from the decoded boot sector, the program from the drive
// parameter block DOS keeps; both then ask it rather than doing the arithmetic themselves.

#include <cstdint>
#include <span>

#include "base/checks.h"
#include "base/le.h"
#include "fat/boot_sector.h"
#include "fat/cluster_chain.h"
#include "fat/entry.h"
#include "fat/table.h"

namespace stampel::fat {

// Whether an entry's attribute byte makes it a slot of a long name: all four low bits set.
constexpr bool isLongNameSlot(std::uint8_t attribute) {
    return (attribute & entry::longNameMask) == entry::longNameMask;
}

struct VolumeLayout {
    FatType type = FatType::fat12;
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;
    std::uint32_t firstFatSector = 0;   // of the first copy: the reserved sectors
    std::uint32_t sectorsPerFat = 0;    // in one copy
    std::uint16_t fatFlags = 0;         // FAT32: active FAT and mirroring (extflags); 0 elsewhere
    std::uint32_t firstRootSector = 0;  // FAT12/FAT16: the fixed root area, up to firstDataSector
    std::uint16_t rootEntries = 0;      // FAT12/FAT16: entries the root area holds
    std::uint32_t firstDataSector = 0;  // the first sector of cluster 2
    std::uint32_t highestCluster = 0;   // clusters + 1
    std::uint32_t rootCluster = 0;      // FAT32: the root directory is a chain from here

    bool isFat32() const { return type == FatType::fat32; }
    // A FAT32 root directory is a cluster chain like a subdirectory; the others have an area
    // of their own between the FATs and the data.
    bool rootIsChain() const { return isFat32(); }
    std::uint32_t rootSectors() const { return firstDataSector - firstRootSector; }

    bool isDataCluster(std::uint32_t cluster) const {
        return cluster >= firstDataCluster && cluster <= highestCluster;
    }
    // The first sector of a data cluster; a figure past 32 bits is an arithmetic overflow.
    std::uint32_t firstSectorOf(std::uint32_t cluster) const {
        return checkedAdd(checkedMul(cluster - firstDataCluster, std::uint32_t{sectorsPerCluster}),
                          firstDataSector);
    }
    // The first sector of the FAT copy that chains are read from: the first copy, or on FAT32
    // with mirroring off the active one.
    std::uint32_t fatInUseSector() const {
        if (!isFat32() || (fatFlags & extflags::mirroringOff) == 0) return firstFatSector;
        std::uint32_t active = fatFlags & extflags::activeFatMask;
        return checkedAdd(firstFatSector, checkedMul(active, sectorsPerFat));
    }
    // The first cluster from an entry's two words: on FAT32 the high word at 20 over the low
    // word at 26; elsewhere the bytes at 20 belong to other uses.
    std::uint32_t firstClusterOf(std::uint16_t low, std::uint16_t high) const {
        return isFat32() ? (std::uint32_t{high} << 16) | low : low;
    }
    std::uint32_t firstClusterOf(std::span<const std::uint8_t> entryBytes) const {
        return firstClusterOf(load16(entryBytes, entry::firstCluster),
                              load16(entryBytes, entry::firstClusterHigh));
    }
    // What the chain reader needs: the FAT in use and the clusters it describes.
    TableLayout table() const {
        return TableLayout{type, bytesPerSector, fatInUseSector(), sectorsPerFat, highestCluster};
    }
};

}  // namespace stampel::fat
