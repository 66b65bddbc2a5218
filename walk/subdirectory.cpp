#include <cstring>
#include <optional>
#include <string_view>

#include "base/checks.h"
#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/fat.h"
#include "disk/sectors.h"
#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "machine/termination.h"
#include "walk/cluster_set.h"
#include "walk/dir_entry.h"
#include "walk/walk_level.h"

namespace stampel {

namespace {

// name has the 11 bytes of an entry's name, compared as one block.
bool namedAs(DirEntry entry, std::string_view name) {
    return entry.isDirectory() && name.size() == entry::nameLength &&
           std::memcmp(entry.nameBytes().data(), name.data(), entry::nameLength) == 0;
}

// Whether the sector starts as every directory does: with "." naming the directory itself and
// "..", both directories. Clusters that hold a file's data, or nothing, do not.
bool beginsAsDirectory(std::span<std::uint8_t> sector, std::uint32_t cluster) {
    DirEntry self(std::span<std::uint8_t, entry::size>(sector.data(), entry::size));
    DirEntry parent(std::span<std::uint8_t, entry::size>(sector.data() + entry::size, entry::size));
    return namedAs(self, entry::dotName) && firstClusterOf(self) == cluster && namedAs(parent, entry::dotDotName);
}

// The directory's path for a report: its prefix without the closing backslash.
std::string_view pathOf(const WalkLevel& level) {
    std::string_view p = level.line.prefix();
    if (!p.empty() && p.back() == '\\') p.remove_suffix(1);
    return p;
}

// Reads and scans the sectors of one cluster; true when the directory ended in it. The first
// sector of a subdirectory's first cluster must show a directory, else nothing of it is
// scanned; a FAT32 root directory, a chain too, has no "." and ".." entries.
bool walkCluster(WalkLevel& level, std::uint32_t cluster, bool firstOfChain) {
    unsigned perCluster = sectorsPerCluster();
    std::uint32_t first = driveLayout().firstSectorOf(cluster);
    const bool isRoot = level.parent == nullptr;
    for (unsigned i = 0; i < perCluster; ++i) {
        level.sector = first + i;
        if (!readSectors(level.sector, 1, level.sectorBuffer.data())) {
            writeConLine(isRoot ? "Error reading root directory" : "Error reading subdirectory");
            haltProgram(exitcode::diskFailure);
        }
        level.sectorChanged = false;
        if (firstOfChain && !isRoot && i == 0 && !beginsAsDirectory(level.sectorBuffer, cluster)) {
            reportNotEntered("Directory ", pathOf(level),
                             " does not begin with its \".\" and \"..\" entries - not entered");
            return true;
        }
        if (scanDirectorySector(level) == ScanResult::directoryEnded) return true;
    }
    return false;
}

// Whether cluster, reached from the one before it in a directory's chain, is part of another
// chain too: an entry names it as its first cluster (a file's data, another directory), or a
// second FAT entry leads to it (the chain ran into the middle of another). Such a cluster is
// never read as entries, nor written.
bool inAnotherChain(std::uint32_t cluster) {
    DriveIndex drive = driveInfo().drive;
    return machine().clusterPredecessors(drive, cluster) > 1 || machine().clusterNamed(drive, cluster);
}

// Whether another chain runs into the directory's first cluster: a FAT entry leads to it from
// outside its own chain (a file's chain, or another directory's, ran on into it). Whose the
// cluster is cannot be told, so the directory is neither read nor written.
bool firstClusterShared(std::uint32_t firstCluster) {
    return machine().clusterPredecessors(driveInfo().drive, firstCluster) > 0;
}

}  // namespace

void walkClusterChain(WalkLevel& level) {
    // Most directories fit in one cluster, and a chain of one cluster cannot loop: the set of
    // visited clusters is made only when the chain goes on, and then holds the first as well.
    std::optional<ClusterSet> visited;
    std::uint32_t cluster = level.firstCluster;
    if (firstClusterShared(cluster)) {
        // The root by its whole prefix (C:\ itself), a subdirectory without the closing backslash.
        reportNotEntered("Directory ", level.parent == nullptr ? level.line.prefix() : pathOf(level),
                         " shares its first cluster with another chain - not entered");
        return;
    }
    if (walkCluster(level, cluster, true)) return;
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
        if (inAnotherChain(cluster)) {
            writeCon("\r\n");
            writeConLine("Next cluster belongs to another chain - end of directory reached");
            return;
        }
        if (walkCluster(level, cluster, false)) return;
    }
}

void walkSubdirectory(std::uint32_t firstCluster, std::string_view pathBelow, const StampRequest& request,
                      std::string_view prefix, const WalkLevel& parent) {
    int depth = parent.depth + 1;
    checkStackDepth(depth);
    WalkLevel level(pathBelow, request, prefix);
    level.firstCluster = firstCluster;
    level.parent = &parent;
    level.depth = depth;
    level.entered = parent.entered;
    level.allocateSectorBuffer(bytesPerSector());
    level.outcome = parent.outcome;
    noteLevelStart(level);
    walkClusterChain(level);
    noteLevelEnd(level);
}

}  // namespace stampel
