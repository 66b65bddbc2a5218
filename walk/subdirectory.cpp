#include <optional>

#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/fat.h"
#include "disk/sectors.h"
#include "disk/termination.h"
#include "errors/checks.h"
#include "errors/exit_codes.h"
#include "walk/cluster_set.h"
#include "walk/walk_level.h"

namespace stampel {

namespace {

std::uint32_t firstSectorOfCluster(std::uint32_t cluster, unsigned perCluster) {
    return checkedAdd(checkedMul(cluster - 2, std::uint32_t{perCluster}), firstDataSector());
}

// Reads and scans the sectors of one cluster; true when the directory ended in it.
bool walkCluster(WalkLevel& level, std::uint32_t cluster) {
    unsigned perCluster = sectorsPerCluster();
    std::uint32_t first = firstSectorOfCluster(cluster, perCluster);
    for (unsigned i = 0; i < perCluster; ++i) {
        level.sector = first + i;
        if (!readSectors(level.sector, 1, level.sectorBuffer.data())) {
            // A FAT32 root directory is a chain too; its level has no parent.
            writeConLine(level.parent == nullptr ? "Error reading root directory" : "Error reading subdirectory");
            haltProgram(exitcode::diskFailure);
        }
        level.sectorChanged = false;
        if (scanDirectorySector(level) == ScanResult::directoryEnded) return true;
    }
    return false;
}

}  // namespace

void walkClusterChain(WalkLevel& level) {
    // Most directories fit in one cluster, and a chain of one cluster cannot loop: the set of
    // visited clusters is made only when the chain goes on, and then holds the first as well.
    std::optional<ClusterSet> visited;
    std::uint32_t cluster = level.firstCluster;
    if (walkCluster(level, cluster)) return;
    while (nextCluster(cluster)) {
        if (!visited) {
            visited.emplace(highestCluster());
            visited->insert(level.firstCluster);
        }
        if (!visited->insert(cluster)) {
            // The same report form as the chain markers: on a line of its own.
            writeCon("\r\n");
            writeConLine("Cluster chain loops back on itself - end of directory reached");
            return;
        }
        if (walkCluster(level, cluster)) return;
    }
}

void walkSubdirectory(std::uint32_t firstCluster, std::string_view pathBelow, const DateSpec& dateSpec,
                      std::string_view prefix, const WalkLevel& parent) {
    int depth = parent.depth + 1;
    checkStackDepth(depth);
    WalkLevel level(pathBelow, dateSpec, prefix);
    level.firstCluster = firstCluster;
    level.parent = &parent;
    level.depth = depth;
    level.sectorBuffer.assign(bytesPerSector(), 0);
    walkClusterChain(level);
}

}  // namespace stampel
