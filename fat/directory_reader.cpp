/*
 * Hands a directory's entries to a visitor, from the fixed root area or along a cluster chain.
 * Both ways go through readRun, which refills one shared buffer and notes in end why it stopped.
 * The visitor's span points into that buffer, so it must copy what it wants to keep and must not
 * start another read on the same reader.
 */
#include "fat/directory_reader.h"

#include <limits>

#include "fat/entry.h"

namespace stampel::fat {

DirectoryReader::DirectoryReader(SectorSource& sectors, const VolumeLayout& layout, Reads way)
    : source(sectors), geometry(layout), reads(way), table(sectors, layout.table()) {}

bool DirectoryReader::loadFat(std::string& failure) { return table.load(failure); }

bool DirectoryReader::readRun(std::uint32_t first, std::uint32_t count, std::uint32_t perRead,
                              std::size_t& entriesLeft, const Visit& visit, DirectoryEnd& end) {
    // Each transfer takes the full perRead sectors, so count must be a multiple of it; the callers
    // pass 1 or the whole cluster.
    for (std::uint32_t done = 0; done < count && entriesLeft > 0; done += perRead) {
        if (!readSectors(source, geometry.bytesPerSector, first + done, perRead, buffer, end.failure)) {
            end.kind = DirectoryEnd::Kind::readFailed;
            end.at = first + done;
            return false;
        }
        // entriesLeft runs on across sectors: with 16 entries to a sector and 20 to read, the
        // second sector yields only four.
        for (std::size_t at = 0; at + entry::size <= buffer.size() && entriesLeft > 0;
             at += entry::size, --entriesLeft) {
            std::span<const std::uint8_t> e(buffer.data() + at, entry::size);
            if (e[entry::name] == entry::endMarker) {
                end.kind = DirectoryEnd::Kind::endMarker;
                return false;
            }
            if (!visit(e)) {
                end.kind = DirectoryEnd::Kind::stopped;
                return false;
            }
        }
    }
    return true;
}

DirectoryEnd DirectoryReader::readRootArea(const Visit& visit) {
    DirectoryEnd end;
    std::size_t entries = geometry.rootEntries;
    if (readRun(geometry.firstRootSector, geometry.rootSectors(), 1, entries, visit, end)) {
        end.kind = DirectoryEnd::Kind::exhausted;
    }
    return end;
}

DirectoryEnd DirectoryReader::read(std::uint32_t firstCluster, const Visit& visit) {
    if (firstCluster == 0 && !geometry.rootIsChain()) return readRootArea(visit);
    if (firstCluster == 0) firstCluster = geometry.rootCluster;
    DirectoryEnd end;
    if (!loadFat(end.failure)) {
        end.kind = DirectoryEnd::Kind::fatUnreadable;
        return end;
    }
    std::uint32_t perCluster = geometry.sectorsPerCluster;
    std::uint32_t perRead = reads == Reads::byCluster ? perCluster : 1;
    // A chain has no entry count of its own, so the limit readRun counts down is set out of reach.
    std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    ChainEnd chain = table.follow(firstCluster, [&](std::uint32_t cluster) {
        if (readRun(geometry.firstSectorOf(cluster), perCluster, perRead, unlimited, visit, end)) return true;
        // readRun left a sector number here; for a chain the caller gets the cluster instead.
        if (end.kind == DirectoryEnd::Kind::readFailed) end.at = cluster;
        return false;
    });
    switch (chain.kind) {
    // readRun has already set the kind: end marker, visitor's stop or failed read. An end marker
    // thus wins over a break or loop further along the chain.
    case ChainEnd::Kind::stopped:
        break;
    case ChainEnd::Kind::ended:
        end.kind = DirectoryEnd::Kind::exhausted;
        break;
    case ChainEnd::Kind::broken:
        end.kind = DirectoryEnd::Kind::chainBroken;
        end.at = chain.at;
        break;
    case ChainEnd::Kind::loops:
        end.kind = DirectoryEnd::Kind::chainLoops;
        end.at = chain.at;
        break;
    }
    return end;
}

}  // namespace stampel::fat
