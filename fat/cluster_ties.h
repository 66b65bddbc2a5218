#pragma once
// How data clusters of a volume are tied into it beyond the chain a directory walk follows:
// how many FAT entries lead to a cluster from outside the chain that runs on from it, and
// whether a live entry other than "." and ".." names it as its first cluster (a file's data,
// another directory). A walk asks before it takes a cluster as part of a directory, so that a
// chain that runs into another chain (a cross-linked volume) is never read as entries and
// never written. The FAT in use is read and its entries counted at the start (a small table
// read whole there, a large one in runs and read whole only when a chain must be followed);
// the names come from one pass over every directory reached from the root, made at the first
// question about names.
// Two bits a cluster, and two more once the names are read.

#include <cstdint>
#include <span>
#include <vector>

#include "fat/directory_reader.h"
#include "fat/predecessor_count.h"

namespace stampel::fat {

class ClusterTies {
public:
    // Over reader, which stays the one given to every later call. A FAT that cannot be read
    // leaves every cluster untied, and a directory that cannot be read is passed over: the
    // walk meets the same failure itself and says so.
    explicit ClusterTies(DirectoryReader& reader);

    // FAT entries that lead to cluster, not counting one that closes the chain running on from
    // cluster back into it (a loop of its own): 0, 1, or 2 for two or more.
    unsigned predecessors(std::uint32_t cluster);
    // A live entry other than "." and ".." names cluster as its first.
    bool named(std::uint32_t cluster);

private:
    // Whether the chain that runs on from cluster comes back to it.
    bool returnsTo(std::uint32_t cluster);
    // Notes that every cluster of the chain from cluster on reaches an end of chain.
    void noteReachesEnd(std::uint32_t cluster);
    void namePass();
    // Reads one round's directories, in the order of their first clusters, and queues the
    // subdirectories they hold that the pass has not met yet.
    void readRound(const std::vector<std::uint32_t>& round, std::vector<std::uint32_t>& queue);
    bool readDirectory(std::uint32_t directory, std::span<const std::uint8_t> headBytes,
                       std::vector<std::uint32_t>& queue);
    bool scanEntries(std::span<const std::uint8_t> bytes, std::uint32_t directory, std::size_t& index,
                     std::vector<std::uint32_t>& queue);
    void readWhole(std::uint32_t directory, std::vector<std::uint32_t>& queue);
    bool scanEntry(std::span<const std::uint8_t> e, std::uint32_t directory, std::size_t index,
                   std::vector<std::uint32_t>& queue);

    // The sectors read first of every directory: a directory of a few dozen entries ends in
    // them, and a larger first transfer would cost more in copying than the transfers it saves.
    static constexpr std::uint32_t headSectors = 2;
    // Directories of a round share a transfer while the gap to the next is at most this many
    // bytes (copying them costs less than a transfer of its own), up to a transfer of the span.
    static constexpr std::uint32_t shareGapBytes = 4096;
    static constexpr std::uint32_t shareSpanBytes = 64 * 1024;

    DirectoryReader& reader;
    bool fatRead = false;
    bool namesRead = false;
    PredecessorCounts counts;
    std::vector<bool> namedClusters;   // by cluster number, made by the name pass
    std::vector<bool> queuedClusters;  // the directories the name pass reads
    // By cluster number, made at the first chain followed: the chain from it ends, so it returns
    // to no cluster of its own (a walk asks about each cluster of a directory's chain in turn,
    // and would otherwise follow the rest of the chain again each time).
    std::vector<bool> reachesEnd;
    std::vector<std::uint8_t> runBuffer;   // the name pass's reads
    std::vector<std::uint8_t> spanBuffer;  // the first sectors of directories read together
};

}  // namespace stampel::fat
