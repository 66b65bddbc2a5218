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

void ClusterTies::namePass() {
    namesRead = true;
    if (!fatRead) return;
    namedClusters.assign(std::size_t{reader.layout().highestCluster} + 1, false);
    queuedClusters.assign(namedClusters.size(), false);
    std::vector<std::uint32_t> queue{0};
    while (!queue.empty()) {
        std::uint32_t next = queue.back();
        queue.pop_back();
        readDirectory(next, queue);
    }
}

void ClusterTies::readDirectory(std::uint32_t firstCluster, std::vector<std::uint32_t>& queue) {
    const VolumeLayout& layout = reader.layout();
    std::size_t index = 0;
    reader.read(firstCluster, [&](std::span<const std::uint8_t> e) {
        // A subdirectory begins with "." naming itself and ".."; a cluster that does not is
        // no directory (the walk does not enter it either), and its bytes name nothing.
        std::size_t at = index++;
        if (firstCluster != 0 && at < 2) {
            return at == 0 ? hasName(e, entry::dotName) && layout.firstClusterOf(e) == firstCluster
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
    });
}

}  // namespace stampel::fat
