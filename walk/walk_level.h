#pragma once
// What one level of the directory walk keeps while it runs (the root or one subdirectory),
// and the steps that the root and subdirectory walks share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "walk/cluster_set.h"
#include "walk/dir_entry.h"
#include "walk/entry_line.h"
#include "walk/long_names.h"
#include "walk/name_pattern.h"
#include "walk/settings.h"
#include "walk/stamp_request.h"
#include "walk/walk.h"

namespace stampel {

struct WalkLevel {
    WalkLevel(std::string_view pathBelow, const StampRequest& request, std::string_view levelPrefix);
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;

    std::string_view pathBelow;            // as given: the caller's text outlives the level
    Text255 remainingPath;                 // below this directory, this level's component taken
    std::optional<ShortName> component;    // next directory to enter; empty at the target level
    bool componentFound = false;           // a directory entry matched the component
    std::string_view componentText;        // the same as typed (in pathBelow), for long names
    std::optional<LongNames> longNames;    // with --long-names: the slots before each entry
    EntryLine line;                        // the prefix printed before every entry name of this
                                           // directory (line.prefix()), then each entry's name
                                           // and ending
    const StampRequest& request;
    // One directory sector, in the level's own buffer, which lives exactly as long as the level:
    // every sector of the level is read into it and written back from it (the host matches a
    // write to the last read into the same buffer, machine/machine.h).
    std::span<std::uint8_t> sectorBuffer;
    std::uint32_t sector = 0;              // absolute number of the sector in the buffer
    bool sectorChanged = false;            // cleared after every read

    // Guards against trees that lead back into themselves or share directories.
    std::uint32_t firstCluster = 0;        // 0 for a FAT12/FAT16 root, the root cluster on FAT32
    const WalkLevel* parent = nullptr;
    int depth = 0;                         // 0 for the root directory
    ClusterSet* entered = nullptr;         // first clusters of every directory entered this run
    WalkOutcome* outcome = nullptr;        // shared by every level of the run

    bool isTargetLevel() const { return !component.has_value(); }
    // Makes sectorBuffer bytes long: a sector of up to 4096 bytes (the most a FAT volume has)
    // stays in the level itself, costing the walk no allocation for each directory; a longer
    // one that a parameter block gives goes on the heap.
    void allocateSectorBuffer(std::size_t bytes) {
        if (bytes <= sectorStorage.size()) {
            sectorBuffer = std::span(sectorStorage).first(bytes);
            return;
        }
        longSector.assign(bytes, 0);
        sectorBuffer = longSector;
    }

private:
    std::array<std::uint8_t, 4096> sectorStorage;  // filled by each read before it is looked at
    std::vector<std::uint8_t> longSector;
};

enum class ScanResult { directoryGoesOn, directoryEnded };

// Handles every entry of the sector in level's buffer; writes the sector back when it ends.
ScanResult scanDirectorySector(WalkLevel& level);
// Reads and scans the clusters of level's chain from level.firstCluster on, as long as the
// chain goes on and the directory has not ended; a chain that loops back ends with a report,
// and a directory whose first cluster another chain runs into is reported and not read.
void walkClusterChain(WalkLevel& level);
// Writes one directory sector back unless preview mode is on; a failure ends the program.
void writeBackSector(std::uint32_t sector, std::span<const std::uint8_t> buffer);
// The first cluster that entry names, in the form of the drive's FAT type.
std::uint32_t firstClusterOf(DirEntry entry);
// Walks the directory whose chain starts at firstCluster, entered from parent.
void walkSubdirectory(std::uint32_t firstCluster, std::string_view pathBelow, const StampRequest& request,
                      std::string_view prefix, const WalkLevel& parent);
// Notes in level's outcome that a target level is walked; call it when a level starts.
void noteLevelStart(const WalkLevel& level);
// Notes in level's outcome a component that matched no directory; call it when a level ends.
void noteLevelEnd(const WalkLevel& level);
// "\r\n" + text + path + tail + "\r\n" on the console: a report on a line of its own.
void reportNotEntered(std::string_view text, std::string_view path, std::string_view tail);

}  // namespace stampel
