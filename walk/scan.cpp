#include <array>
#include <optional>
#include <string>

#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"
#include "walk/change_engine.h"
#include "walk/dir_entry.h"
#include "walk/display_name.h"
#include "walk/walk_level.h"

namespace stampel {

namespace {

bool leadsBack(const WalkLevel& level, std::uint32_t cluster) {
    for (const WalkLevel* l = &level; l != nullptr; l = l->parent) {
        if (l->firstCluster == cluster) return true;
    }
    return false;
}

// A report about a directory that is not entered: the texts before and after its path.
struct NotEntered {
    std::string_view before;
    std::string_view after;
};

// Why the directory that entry names, from cluster on, is not entered, or nothing: its
// attribute must be a directory's (not also a label's, as in a long-name entry), its first
// cluster a data cluster of the drive, and the directory one that this run has not entered yet.
std::optional<NotEntered> refusal(const WalkLevel& level, DirEntry entry, std::uint32_t cluster) {
    if (entry.isVolumeLabel()) return NotEntered{"Attribute of ", " is not a directory's - not entered"};
    if (!driveLayout().isDataCluster(cluster)) {
        return NotEntered{"First cluster of ", " is invalid - directory not entered"};
    }
    if (leadsBack(level, cluster)) {
        return NotEntered{"Directory ", " leads back to an enclosing directory - not entered"};
    }
    if (!level.entered->insert(cluster)) {
        return NotEntered{"Directory ", " is reached by another path already walked - not entered"};
    }
    return std::nullopt;
}

// Walks the subdirectory that entry names, unless it is refused (a report says why).
void enterDirectory(WalkLevel& level, DirEntry entry, std::string_view pathBelow) {
    // The name as shown, written straight from the entry's bytes.
    std::array<char, EntryLine::longestName> shown;
    const char* nameBytes = reinterpret_cast<const char*>(entry.nameBytes().data());
    std::string_view name(shown.data(), writeDisplayName(nameBytes, shown.data()));
    std::uint32_t cluster = firstClusterOf(entry);
    if (auto why = refusal(level, entry, cluster)) {
        std::string path(level.line.prefix());
        path += name;
        reportNotEntered(why->before, path, why->after);
        return;
    }
    Text255 childPrefix(level.line.prefix());
    childPrefix += name;
    childPrefix += '\\';
    walkSubdirectory(cluster, pathBelow, level.request, childPrefix, level);
}

bool enterable(DirEntry entry) { return entry.isDirectory() && !entry.isDotEntry(); }

// With --long-names: whether entry matches by its long name what the level looks for (the
// final name at the target level, else the next component). Kept out of the short-name test
// below, which every entry of every walk passes through.
[[gnu::noinline]] bool matchesLongName(const WalkLevel& level, DirEntry entry) {
    std::string_view pattern = level.isTargetLevel() ? longNamePattern().view() : level.componentText;
    return !entry.isLongName() && level.longNames->matches(entry, pattern, *nameRule().codePage);
}

// By the short name pattern, or with --long-names by the long name too.
[[gnu::always_inline]] inline bool matches(const WalkLevel& level, DirEntry entry, const ShortName& pattern) {
    return matchName(reinterpret_cast<const char*>(entry.nameBytes().data()), pattern) ||
           (level.longNames && matchesLongName(level, entry));
}

// One entry that is in use; true when an exit has been requested.
bool handleEntry(WalkLevel& level, DirEntry entry) {
    if (level.isTargetLevel()) {
        if (matches(level, entry, namePattern())) {
            if (changeEntry(entry, level.request, level.sectorChanged, level.line)) {
                level.outcome->entryMatched = true;
            }
            if (settings().exitRequested) return true;
        }
        if (settings().recurse && enterable(entry)) {
            enterDirectory(level, entry, std::string_view());
            if (settings().exitRequested) return true;
        }
        return false;
    }
    if (enterable(entry) && matches(level, entry, *level.component)) {
        level.componentFound = true;
        enterDirectory(level, entry, level.remainingPath);
        if (settings().exitRequested) return true;
    }
    return false;
}

void writeBackIfChanged(const WalkLevel& level) {
    if (level.sectorChanged) writeBackSector(level.sector, level.sectorBuffer);
}

}  // namespace

std::uint32_t firstClusterOf(DirEntry entry) {
    return driveLayout().firstClusterOf(entry.firstCluster(), entry.firstClusterHigh());
}

// The report goes out in one write, so that a name made of control bytes alone (CR, LF,
// backspace) shows as its glyphs like any other text, and only the line ends move the cursor.
void reportNotEntered(std::string_view text, std::string_view path, std::string_view tail) {
    std::string report(text);
    report += path;
    report += tail;
    writeCon("\r\n");
    writeConLine(report);
}

ScanResult scanDirectorySector(WalkLevel& level) {
    ScanResult result = ScanResult::directoryGoesOn;
    std::size_t count = level.sectorBuffer.size() / entry::size;
    for (std::size_t i = 0; i < count; ++i) {
        DirEntry entry(std::span<std::uint8_t, entry::size>(level.sectorBuffer.data() + i * entry::size,
                                                            entry::size));
        if (entry.isEnd()) {
            result = ScanResult::directoryEnded;
            break;
        }
        if (level.longNames) level.longNames->feed(entry);
        // A long-name slot gets no line and is not entered; past the feed above nothing looks
        // at it. One that also has the directory bit goes on, to be refused with a report.
        if (entry.isDeleted() || (entry.isLongName() && !entry.isDirectory())) continue;
        // An exit request: this directory is done at this level.
        if (handleEntry(level, entry)) {
            result = ScanResult::directoryEnded;
            break;
        }
    }
    writeBackIfChanged(level);
    return result;
}

void writeBackSector(std::uint32_t sector, std::span<const std::uint8_t> buffer) {
    if (!settings().writesEnabled) return;
    if (!writeSectors(sector, 1, buffer.data())) {
        writeConLine("Error writing sector " + std::to_string(sector));
        haltProgram(exitcode::diskFailure);
    }
}

}  // namespace stampel
