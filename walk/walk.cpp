#include "walk/walk.h"

#include "base/checks.h"
#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"
#include "walk/walk_level.h"

namespace stampel {

WalkLevel::WalkLevel(std::string_view pathBelow, const DateSpec& request, std::string_view levelPrefix)
    : remainingPath(pathBelow), prefix(levelPrefix), dateSpec(request) {
    component = takeComponent(remainingPath);
}

namespace {

// A FAT32 root directory is a cluster chain from the root cluster, walked like a subdirectory.
void walkRootChain(WalkLevel& level) {
    level.firstCluster = driveLayout().rootCluster;
    if (!driveLayout().isDataCluster(level.firstCluster)) {
        reportNotEntered("First cluster of ", level.prefix.view(), " is invalid - directory not entered");
        return;
    }
    level.entered->insert(level.firstCluster);
    walkClusterChain(level);
}

}  // namespace

// The root directory of FAT12 and FAT16 lies in the fixed run of sectors before the first data
// sector.
void walkRootDirectory(std::string_view pathBelowRoot, const DateSpec& dateSpec,
                       std::string_view prefix) {
    WalkLevel level(pathBelowRoot, dateSpec, prefix);
    checkStackDepth(level.depth);
    // One bit for every cluster number of the drive: each directory is entered once a run.
    ClusterSet entered(highestCluster());
    level.entered = &entered;
    level.allocateSectorBuffer(bytesPerSector());
    const fat::VolumeLayout& layout = driveLayout();
    if (layout.rootIsChain()) {
        walkRootChain(level);
        return;
    }
    for (std::uint32_t sector = layout.firstRootSector; sector < layout.firstDataSector; ++sector) {
        level.sector = sector;
        if (!readSectors(sector, 1, level.sectorBuffer.data())) {
            writeConLine("Error reading root directory");
            haltProgram(exitcode::diskFailure);
        }
        level.sectorChanged = false;
        if (scanDirectorySector(level) == ScanResult::directoryEnded) break;
    }
}

}  // namespace stampel
