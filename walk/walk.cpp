#include "walk/walk.h"

#include "base/checks.h"
#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"
#include "walk/walk_level.h"

namespace stampel {

WalkLevel::WalkLevel(std::string_view pathBelow, const StampRequest& request, std::string_view levelPrefix)
    : pathBelow(pathBelow), remainingPath(pathBelow), line(levelPrefix), request(request) {
    if (nameRule().longNames) {
        // A view of the caller's text: the same bytes as the component of remainingPath.
        componentText = pathBelow.substr(0, nextComponent(remainingPath.view()).size());
        longNames.emplace();
    }
    component = takeComponent(remainingPath);
}

void noteLevelStart(const WalkLevel& level) {
    if (level.isTargetLevel()) level.outcome->targetReached = true;
}

void noteLevelEnd(const WalkLevel& level) {
    WalkOutcome& outcome = *level.outcome;
    if (level.isTargetLevel() || level.componentFound || level.depth <= outcome.missingDepth) return;
    outcome.missingDepth = level.depth;
    outcome.missingDirectory = level.line.prefix();
    outcome.missingDirectory += level.pathBelow.substr(0, level.pathBelow.find('\\'));
}

namespace {

// A FAT32 root directory is a cluster chain from the root cluster, walked like a subdirectory.
void walkRootChain(WalkLevel& level) {
    level.firstCluster = driveLayout().rootCluster;
    if (!driveLayout().isDataCluster(level.firstCluster)) {
        reportNotEntered("First cluster of ", level.line.prefix(), " is invalid - directory not entered");
        return;
    }
    level.entered->insert(level.firstCluster);
    walkClusterChain(level);
}

// The root directory of FAT12 and FAT16 lies in the fixed run of sectors before the first data
// sector.
void walkRootSectors(WalkLevel& level) {
    const fat::VolumeLayout& layout = driveLayout();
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

}  // namespace

WalkOutcome walkRootDirectory(std::string_view pathBelowRoot, const DateSpec& dateSpec,
                              std::string_view prefix) {
    WalkOutcome outcome;
    const StampRequest request(dateSpec);
    WalkLevel level(pathBelowRoot, request, prefix);
    checkStackDepth(level.depth);
    // One bit for every cluster number of the drive: each directory is entered once a run.
    ClusterSet entered(highestCluster());
    level.entered = &entered;
    level.allocateSectorBuffer(bytesPerSector());
    level.outcome = &outcome;
    noteLevelStart(level);
    if (driveLayout().rootIsChain()) {
        walkRootChain(level);
    } else {
        walkRootSectors(level);
    }
    noteLevelEnd(level);
    return outcome;
}

}  // namespace stampel
