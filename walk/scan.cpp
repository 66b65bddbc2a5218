#include <string>

#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "disk/termination.h"
#include "errors/exit_codes.h"
#include "walk/change_engine.h"
#include "walk/dir_entry.h"
#include "walk/walk_level.h"

namespace stampel {

namespace {

constexpr std::uint32_t firstDataCluster = 2;

// "\r\n" + text + path + tail + "\r\n" on the console: a report on a line of its own.
void reportNotEntered(std::string_view text, const WalkLevel& level, std::string_view name,
                      std::string_view tail) {
    writeCon("\r\n");
    writeCon(text);
    writeCon(level.prefix);
    writeCon(name);
    writeConLine(tail);
}

bool leadsBack(const WalkLevel& level, std::uint32_t cluster) {
    for (const WalkLevel* l = &level; l != nullptr; l = l->parent) {
        if (l->firstCluster == cluster) return true;
    }
    return false;
}

// A FAT32 entry keeps the high word of its first cluster at bytes 20-21; on FAT12 and FAT16
// those bytes belong to other uses.
std::uint32_t firstClusterOf(DirEntry entry) {
    return driveInfo().fat32 != 0 ? entry.firstCluster32() : entry.firstCluster();
}

// Walks the subdirectory that entry names, unless its first cluster is no data cluster of the
// drive or leads back to a directory that is being walked already.
void enterDirectory(WalkLevel& level, DirEntry entry, std::string_view pathBelow) {
    Text<12> name = displayName(entry.name());
    std::uint32_t cluster = firstClusterOf(entry);
    if (cluster < firstDataCluster || cluster > highestCluster()) {
        reportNotEntered("First cluster of ", level, name, " is invalid - directory not entered");
        return;
    }
    if (leadsBack(level, cluster)) {
        reportNotEntered("Directory ", level, name,
                         " leads back to an enclosing directory - not entered");
        return;
    }
    Text255 childPrefix(level.prefix);
    childPrefix += name;
    childPrefix += '\\';
    walkSubdirectory(cluster, pathBelow, level.dateSpec, childPrefix, level);
}

bool enterable(DirEntry entry) { return entry.isDirectory() && !entry.isDotEntry(); }

// One entry that is in use; true when an exit has been requested.
bool handleEntry(WalkLevel& level, DirEntry entry) {
    if (level.isTargetLevel()) {
        if (matchName(entry.name(), namePattern())) {
            changeEntry(entry, level.dateSpec, level.sectorChanged, level.prefix);
            if (settings().exitRequested) return true;
        }
        if (settings().recurse && enterable(entry)) {
            enterDirectory(level, entry, std::string_view());
            if (settings().exitRequested) return true;
        }
        return false;
    }
    if (enterable(entry) && matchName(entry.name(), *level.component)) {
        enterDirectory(level, entry, level.remainingPath);
        if (settings().exitRequested) return true;
    }
    return false;
}

void writeBackIfChanged(const WalkLevel& level) {
    if (level.sectorChanged) writeBackSector(level.sector, level.sectorBuffer);
}

}  // namespace

ScanResult scanDirectorySector(WalkLevel& level) {
    ScanResult result = ScanResult::directoryGoesOn;
    std::size_t count = level.sectorBuffer.size() / entry::size;
    for (std::size_t i = 0; i < count; ++i) {
        DirEntry entry(std::span<std::uint8_t, entry::size>(level.sectorBuffer.data() + i * entry::size,
                                                            entry::size));
        if (entry.isDeleted()) continue;
        // The end marker, or an exit request: this directory is done at this level.
        if (entry.isEnd() || handleEntry(level, entry)) {
            result = ScanResult::directoryEnded;
            break;
        }
    }
    writeBackIfChanged(level);
    return result;
}

void writeBackSector(std::uint32_t sector, const std::vector<std::uint8_t>& buffer) {
    if (!settings().writesEnabled) return;
    if (!writeSectors(sector, 1, buffer.data())) {
        writeConLine("Error writing sector " + std::to_string(sector));
        haltProgram(exitcode::diskFailure);
    }
}

}  // namespace stampel
