#pragma once
// Reads the directories of a volume by itself: the root directory's sectors (on FAT32 its
// chain) and the cluster chains of subdirectories through the first copy of the FAT (on FAT32
// the active copy when mirroring is off).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fat/entry.h"

namespace stampel::host {

class Volume;

namespace direntry = fat::entry;

class DirectoryReader {
public:
    explicit DirectoryReader(Volume& volume) : volume(volume) {}

    enum class Scan { stopped, ended, failed };
    using Visit = std::function<bool(std::span<const std::uint8_t> entry)>;

    // Hands every entry of the directory to visit, in order, until visit returns true
    // (stopped), the 00h end marker or the end of the directory (ended), or a read error
    // (failed). firstCluster 0 is the root directory. A chain that leaves the cluster range,
    // meets a free or bad cluster, or comes back to a cluster it passed just ends.
    Scan scan(std::uint32_t firstCluster, const Visit& visit);

    // The first cluster an entry names: on FAT32 with the high word at 20.
    std::uint32_t firstClusterOf(std::span<const std::uint8_t> entry) const;

private:
    Scan scanChain(std::uint32_t firstCluster, const Visit& visit);
    Scan scanSectors(std::uint32_t first, std::uint32_t count, std::size_t& entriesLeft,
                     const Visit& visit, bool& exhausted);
    bool loadFat();
    // The FAT entry of cluster; 0 when it cannot be read.
    std::uint32_t fatEntry(std::uint32_t cluster);
    // FAT32: the sector of the FAT in use that holds cluster's entry, read on demand (a FAT32
    // table may run to hundreds of megabytes).
    std::uint32_t fat32Entry(std::uint32_t cluster);

    Volume& volume;
    std::vector<std::uint8_t> fat;
    bool fatLoaded = false;
    std::uint32_t fatSectorHeld = UINT32_MAX;
};

}  // namespace stampel::host
