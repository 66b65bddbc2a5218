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

ClusterTies::ClusterTies(DirectoryReader& reader)
    : reader(reader), highest(reader.layout().highestCluster), bits(std::size_t{highest} / 2 + 1, 0) {
    std::string failure;
    fatRead = reader.loadFat(failure);
    if (!fatRead) return;
    const ClusterChains& chains = reader.chains();
    chains.forEachEntry([&](std::uint32_t, std::uint32_t n) {
        if (!chains.isDataCluster(n)) return;
        std::uint8_t v = nibble(n);
        if ((v & predecessorMask) < predecessorMask) set(n, static_cast<std::uint8_t>(v + 1));
    });
}

std::uint8_t ClusterTies::nibble(std::uint32_t cluster) const {
    if (cluster > highest) return 0;
    std::uint8_t b = bits[cluster / 2];
    return cluster % 2 == 0 ? b & 0x0F : b >> 4;
}

void ClusterTies::set(std::uint32_t cluster, std::uint8_t value) {
    std::uint8_t& b = bits[cluster / 2];
    b = cluster % 2 == 0 ? static_cast<std::uint8_t>((b & 0xF0) | value)
                         : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
}

// Two steps for the hare to the tortoise's one, each hare step checked: a chain that comes
// back to its start reaches it before the two meet in a loop that leaves the start out.
bool ClusterTies::returnsTo(std::uint32_t cluster) const {
    const ClusterChains& chains = reader.chains();
    std::uint32_t tortoise = cluster;
    std::uint32_t hare = cluster;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            hare = chains.next(hare);
            if (hare == cluster) return true;
            if (!chains.isDataCluster(hare)) return false;
        }
        tortoise = chains.next(tortoise);
        if (tortoise == hare) return false;
    }
}

unsigned ClusterTies::predecessors(std::uint32_t cluster) const {
    unsigned n = nibble(cluster) & predecessorMask;
    if (n > 0 && n < predecessorMask && returnsTo(cluster)) --n;
    return std::min(n, 2u);
}

bool ClusterTies::named(std::uint32_t cluster) {
    if (!namesRead) namePass();
    return (nibble(cluster) & namedBit) != 0;
}

void ClusterTies::namePass() {
    namesRead = true;
    if (!fatRead) return;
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
        std::uint8_t v = nibble(cluster) | namedBit;
        if ((attribute & entry::directory) != 0 && (v & queuedBit) == 0) {
            v |= queuedBit;
            queue.push_back(cluster);
        }
        set(cluster, v);
        return true;
    });
}

}  // namespace stampel::fat
