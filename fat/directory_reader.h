#pragma once
// Reads the directories of a volume on the host side, over a sector source: the fixed root
// area, or the cluster chain of a subdirectory (and of a FAT32 root) through the FAT in use.
// The FAT is read once, on the first chain, so one reader can visit every directory of a
// volume at the price of the directory sectors alone.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fat/cluster_chain.h"
#include "fat/sector_source.h"
#include "fat/volume_layout.h"

namespace stampel::fat {

// How reading one directory ended.
struct DirectoryEnd {
    enum class Kind {
        endMarker,      // the 00h entry
        exhausted,      // the root area's entries, or the chain's clusters, ran out
        stopped,        // visit asked to stop
        readFailed,     // a directory sector could not be read
        fatUnreadable,  // the FAT could not be read
        chainBroken,    // a value in the chain that is no data cluster
        chainLoops,     // a cluster met a second time
    };
    Kind kind = Kind::exhausted;
    // chainBroken: the value; chainLoops: the cluster met again; readFailed: the cluster being
    // read, or in the fixed root area the sector.
    std::uint32_t at = 0;
    std::string failure;  // readFailed, fatUnreadable: the source's reason

    bool failed() const { return kind == Kind::readFailed || kind == Kind::fatUnreadable; }
};

class DirectoryReader {
public:
    // A reader that stops at the first entry it wants reads a sector at a time; one that
    // reads whole directories a cluster at a time, in one transfer each.
    enum class Reads { bySector, byCluster };
    // Gets every entry before the end marker (deleted entries and long-name slots too), in
    // directory order; returns false to stop.
    using Visit = std::function<bool(std::span<const std::uint8_t> entry)>;

    DirectoryReader(SectorSource& sectors, const VolumeLayout& layout, Reads way = Reads::byCluster);

    // Hands the entries of the directory whose chain starts at firstCluster to visit; 0 is the
    // root directory. The root area ends after its entries, a chain at its end-of-chain entry
    // or where it breaks or loops.
    DirectoryEnd read(std::uint32_t firstCluster, const Visit& visit);

    const VolumeLayout& layout() const { return geometry; }
    // The FAT in use, read on first need; a failed read is tried again at the next need.
    // False with the source's reason.
    bool loadFat(std::string& failure);
    // The chains of the loaded FAT, for passes over the whole volume.
    const ClusterChains& chains() const { return table; }
    ClusterChains& chains() { return table; }
    // The source the directories are read from, for passes that read their own way.
    SectorSource& sectors() { return source; }

private:
    DirectoryEnd readRootArea(const Visit& visit);
    // Hands over the entries of count sectors from first, read perRead sectors at a time; false
    // when visit stopped, the end marker came or a read failed (end says which).
    bool readRun(std::uint32_t first, std::uint32_t count, std::uint32_t perRead,
                 std::size_t& entriesLeft, const Visit& visit, DirectoryEnd& end);

    SectorSource& source;
    VolumeLayout geometry;
    Reads reads;
    ClusterChains table;
    std::vector<std::uint8_t> buffer;
};

}  // namespace stampel::fat
