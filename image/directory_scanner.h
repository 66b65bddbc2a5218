#pragma once
// Reads the directories of a volume by itself for find first: the root directory's sectors (on
// FAT32 its chain) and the cluster chains of subdirectories through the first copy of the FAT
// (on FAT32 the active copy when mirroring is off).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "fat/cluster_chain.h"
#include "fat/entry.h"

namespace stampel::host {

class Volume;

namespace direntry = fat::entry;

class DirectoryScanner {
public:
    explicit DirectoryScanner(Volume& volume);
    ~DirectoryScanner();
    DirectoryScanner(const DirectoryScanner&) = delete;
    DirectoryScanner& operator=(const DirectoryScanner&) = delete;

    enum class Scan { stopped, ended, failed };
    using Visit = std::function<bool(std::span<const std::uint8_t> entry)>;

    // Hands every entry of the directory to visit, in order, until visit returns true
    // (stopped), the 00h end marker or the end of the directory (ended), or a read error
    // (failed). firstCluster 0 is the root directory. A chain that leaves the cluster range,
    // meets a free or bad cluster, or comes back to a cluster it passed just ends.
    Scan scan(std::uint32_t firstCluster, const Visit& visit);

    // The first cluster an entry names: on FAT32 with its high word at 20.
    std::uint32_t firstClusterOf(std::span<const std::uint8_t> entry) const;

private:
    class VolumeSource;

    Scan scanSectors(std::uint32_t first, std::uint32_t count, std::size_t& entriesLeft,
                     const Visit& visit, bool& exhausted);
    bool loadFat();

    Volume& volume;
    std::unique_ptr<VolumeSource> source;
    fat::ClusterChains chains;
    bool fatTried = false;
    bool fatLoaded = false;
};

}  // namespace stampel::host
