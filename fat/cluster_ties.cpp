#include "fat/cluster_ties.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fat/entry.h"

namespace stampel::fat {

namespace {

bool hasName(std::span<const std::uint8_t> e, std::string_view name) {
    return (e[entry::attribute] & entry::directory) != 0 &&
           std::equal(name.begin(), name.end(), e.begin() + entry::name,
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

ClusterTies::ClusterTies(DirectoryReader& reader) : reader(reader), counts(reader.layout().highestCluster) {
    std::string failure;
    fatRead = reader.chains().countPredecessors(counts, failure);
}

// Two steps for the hare to the tortoise's one, each hare step checked: a chain that comes
// back to its start reaches it before the two meet in a loop that leaves the start out.
// A chain that reaches an end has no loop, so none of its clusters returns to itself.
bool ClusterTies::returnsTo(std::uint32_t cluster) {
    if (cluster < reachesEnd.size() && reachesEnd[cluster]) return false;
    const ClusterChains& chains = reader.chains();
    std::uint32_t tortoise = cluster;
    std::uint32_t hare = cluster;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            hare = chains.next(hare);
            if (hare == cluster) return true;
            if (!chains.isDataCluster(hare) || (hare < reachesEnd.size() && reachesEnd[hare])) {
                noteReachesEnd(cluster);
                return false;
            }
        }
        tortoise = chains.next(tortoise);
        if (tortoise == hare) return false;
    }
}

void ClusterTies::noteReachesEnd(std::uint32_t cluster) {
    const ClusterChains& chains = reader.chains();
    if (reachesEnd.empty()) reachesEnd.assign(std::size_t{reader.layout().highestCluster} + 1, false);
    for (std::uint32_t c = cluster; chains.isDataCluster(c) && c < reachesEnd.size() && !reachesEnd[c];
         c = chains.next(c)) {
        reachesEnd[c] = true;
    }
}

unsigned ClusterTies::predecessors(std::uint32_t cluster) {
    unsigned n = counts.of(cluster);
    // The chain is followed through the whole table, read only now: a sound volume's first
    // clusters have no predecessor to ask about.
    std::string failure;
    if (n > 0 && n < 3 && reader.loadFat(failure) && returnsTo(cluster)) --n;
    return std::min(n, 2u);
}

bool ClusterTies::named(std::uint32_t cluster) {
    if (!namesRead) namePass();
    return cluster < namedClusters.size() && namedClusters[cluster];
}

// The directories are read in rounds, each round the subdirectories the one before found, in
// the order of their first clusters: clusters that lie side by side, or nearly, are read in one
// transfer. Each directory is read once, whatever the order, and what its entries name does
// not depend on it, so the rounds find what a walk of the tree would.
void ClusterTies::namePass() {
    namesRead = true;
    if (!fatRead) return;
    namedClusters.assign(std::size_t{reader.layout().highestCluster} + 1, false);
    queuedClusters.assign(namedClusters.size(), false);
    std::vector<std::uint32_t> round;
    std::size_t index = 0;
    reader.read(0, [&](std::span<const std::uint8_t> e) { return scanEntry(e, 0, index++, round); });
    std::string failure;
    if (!round.empty() && !reader.loadFat(failure)) return;
    std::vector<std::uint32_t> next;
    while (!round.empty()) {
        std::sort(round.begin(), round.end());
        next.clear();
        readRound(round, next);
        round.swap(next);
    }
}

// The first sectors of directories that lie close after one another (the directories of a
// round that mcopy put one after the other, with the clusters of a few files between them)
// come in one transfer, gaps included; each directory is then read on as alone.
void ClusterTies::readRound(const std::vector<std::uint32_t>& round, std::vector<std::uint32_t>& queue) {
    const VolumeLayout& layout = reader.layout();
    const std::uint32_t head = std::min(headSectors, std::uint32_t{layout.sectorsPerCluster});
    const std::uint32_t gapLimit = std::max<std::uint32_t>(1, shareGapBytes / layout.bytesPerSector);
    const std::uint32_t spanLimit = std::max<std::uint32_t>(head, shareSpanBytes / layout.bytesPerSector);
    for (std::size_t i = 0; i < round.size();) {
        const std::uint32_t start = layout.firstSectorOf(round[i]);
        std::uint32_t end = start + head;
        std::size_t last = i + 1;
        for (; last < round.size(); ++last) {
            std::uint32_t next = layout.firstSectorOf(round[last]);
            if (next - end > gapLimit || next + head - start > spanLimit) break;
            end = next + head;
        }
        std::string failure;
        bool shared = last - i > 1 &&
                      readSectors(reader.sectors(), layout.bytesPerSector, start, end - start, spanBuffer, failure);
        for (std::size_t k = i; k < last; ++k) {
            std::span<const std::uint8_t> headBytes;
            if (shared) {
                std::size_t at = std::size_t{layout.firstSectorOf(round[k]) - start} * layout.bytesPerSector;
                headBytes = std::span<const std::uint8_t>(spanBuffer).subspan(at, std::size_t{head} * layout.bytesPerSector);
            }
            if (!readDirectory(round[k], headBytes, queue)) readWhole(round[k], queue);
        }
        i = last;
    }
}

// A directory's first sectors in one transfer (or as read already, headBytes), where most
// directories end; only when no end marker came there, the rest of its first cluster and each
// further cluster of its chain, in one transfer each. False when a read failed.
bool ClusterTies::readDirectory(std::uint32_t directory, std::span<const std::uint8_t> headBytes,
                                std::vector<std::uint32_t>& queue) {
    const VolumeLayout& layout = reader.layout();
    const std::uint32_t perCluster = layout.sectorsPerCluster;
    const std::uint32_t head = std::min(headSectors, perCluster);
    std::size_t index = 0;
    bool readFailed = false;
    std::string failure;
    auto scanSectors = [&](std::uint32_t first, std::uint32_t count) {
        if (!readSectors(reader.sectors(), layout.bytesPerSector, first, count, runBuffer, failure)) {
            readFailed = true;
            return false;
        }
        return scanEntries(runBuffer, directory, index, queue);
    };
    bool goesOn = headBytes.empty() ? scanSectors(layout.firstSectorOf(directory), head)
                                    : scanEntries(headBytes, directory, index, queue);
    if (!goesOn) return !readFailed;
    // The chain meets its first cluster once: a chain that comes back to it ends there.
    reader.chains().follow(directory, [&](std::uint32_t cluster) {
        std::uint32_t from = cluster == directory ? head : 0;
        return from == perCluster || scanSectors(layout.firstSectorOf(cluster) + from, perCluster - from);
    });
    return !readFailed;
}

// The tight loop of the pass: true when the entries ran out without an end marker, so that
// the directory goes on after them. index counts the directory's entries across calls.
bool ClusterTies::scanEntries(std::span<const std::uint8_t> bytes, std::uint32_t directory, std::size_t& index,
                              std::vector<std::uint32_t>& queue) {
    for (std::size_t at = 0; at + entry::size <= bytes.size(); at += entry::size) {
        std::span<const std::uint8_t> e = bytes.subspan(at, entry::size);
        if (e[entry::name] == entry::endMarker || !scanEntry(e, directory, index++, queue)) return false;
    }
    return true;
}

// A directory whose sectors could not all be read, through the chain reader a sector at a time,
// so that what lies before the failure still counts; what was marked already is marked again.
void ClusterTies::readWhole(std::uint32_t directory, std::vector<std::uint32_t>& queue) {
    std::size_t index = 0;
    reader.read(directory, [&](std::span<const std::uint8_t> e) { return scanEntry(e, directory, index++, queue); });
}

// Marks the cluster entry e names (index: its place in the directory at cluster directory, 0
// for the root), and queues a subdirectory the pass has not met yet; false when the
// directory's first two entries show it is none.
bool ClusterTies::scanEntry(std::span<const std::uint8_t> e, std::uint32_t directory, std::size_t index,
                            std::vector<std::uint32_t>& queue) {
    const VolumeLayout& layout = reader.layout();
    // A subdirectory begins with "." naming itself and ".."; a cluster that does not is
    // no directory (the walk does not enter it either), and its bytes name nothing.
    if (directory != 0 && index < 2) {
        return index == 0 ? hasName(e, entry::dotName) && layout.firstClusterOf(e) == directory
                          : hasName(e, entry::dotDotName);
    }
    std::uint8_t attribute = e[entry::attribute];
    if (e[entry::name] == entry::deletedMarker || e[entry::name] == '.' || isLongNameSlot(attribute) ||
        (attribute & entry::volumeLabel) != 0) {
        return true;
    }
    std::uint32_t cluster = layout.firstClusterOf(e);
    if (!layout.isDataCluster(cluster)) return true;
    namedClusters[cluster] = true;
    if ((attribute & entry::directory) != 0 && !queuedClusters[cluster]) {
        queuedClusters[cluster] = true;
        queue.push_back(cluster);
    }
    return true;
}

}  // namespace stampel::fat
