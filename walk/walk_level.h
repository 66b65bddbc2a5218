#pragma once
// What one level of the directory walk keeps while it runs (the root or one subdirectory),
// and the steps that the root and subdirectory walks share.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "walk/cluster_set.h"
#include "walk/dir_entry.h"
#include "walk/long_names.h"
#include "walk/name_pattern.h"
#include "walk/settings.h"
#include "walk/walk.h"

namespace stampel {

// One sector buffer for each depth of the walk, kept for the whole run: every level at one depth
// reads into the same memory, as a DOS program keeps its buffers. The host keeps what was read
// for each buffer until its write-back; buffers that stay put hold that store to about one
// sector for each open level, whatever the allocator would have handed out.
class LevelBuffers {
public:
    explicit LevelBuffers(std::size_t sectorBytes) : sectorBytes(sectorBytes) {}
    std::span<std::uint8_t> at(int depth) {
        while (buffers.size() <= static_cast<std::size_t>(depth)) buffers.emplace_back(sectorBytes);
        return buffers[static_cast<std::size_t>(depth)];
    }

private:
    std::size_t sectorBytes;
    std::deque<std::vector<std::uint8_t>> buffers;  // a deque: growing moves none of them
};

struct WalkLevel {
    WalkLevel(std::string_view pathBelow, const DateSpec& request, std::string_view levelPrefix);

    std::string_view pathBelow;            // as given: the caller's text outlives the level
    Text255 remainingPath;                 // below this directory, this level's component taken
    std::optional<ShortName> component;    // next directory to enter; empty at the target level
    bool componentFound = false;           // a directory entry matched the component
    Text255 componentText;                 // the same as typed, matched against long names
    std::optional<LongNames> longNames;    // with --long-names: the slots before each entry
    Text255 prefix;                        // printed before every entry name of this directory
    const DateSpec& dateSpec;
    std::span<std::uint8_t> sectorBuffer;  // one directory sector, this depth's buffer
    std::uint32_t sector = 0;              // absolute number of the sector in the buffer
    bool sectorChanged = false;            // cleared after every read

    // Guards against trees that lead back into themselves or share directories.
    std::uint32_t firstCluster = 0;        // 0 for a FAT12/FAT16 root, the root cluster on FAT32
    const WalkLevel* parent = nullptr;
    int depth = 0;                         // 0 for the root directory
    ClusterSet* entered = nullptr;         // first clusters of every directory entered this run
    LevelBuffers* buffers = nullptr;
    WalkOutcome* outcome = nullptr;        // shared by every level of the run

    bool isTargetLevel() const { return !component.has_value(); }
};

enum class ScanResult { directoryGoesOn, directoryEnded };

// Handles every entry of the sector in level's buffer; writes the sector back when it ends.
ScanResult scanDirectorySector(WalkLevel& level);
// Reads and scans the clusters of level's chain from level.firstCluster on, as long as the
// chain goes on and the directory has not ended; a chain that loops back ends with a report.
void walkClusterChain(WalkLevel& level);
// Writes one directory sector back unless preview mode is on; a failure ends the program.
void writeBackSector(std::uint32_t sector, std::span<const std::uint8_t> buffer);
// The first cluster that entry names, in the form of the drive's FAT type.
std::uint32_t firstClusterOf(DirEntry entry);
// Walks the directory whose chain starts at firstCluster, entered from parent.
void walkSubdirectory(std::uint32_t firstCluster, std::string_view pathBelow, const DateSpec& dateSpec,
                      std::string_view prefix, const WalkLevel& parent);
// Notes in level's outcome that a target level is walked; call it when a level starts.
void noteLevelStart(const WalkLevel& level);
// Notes in level's outcome a component that matched no directory; call it when a level ends.
void noteLevelEnd(const WalkLevel& level);
// "\r\n" + text + path + tail + "\r\n" on the console: a report on a line of its own.
void reportNotEntered(std::string_view text, std::string_view path, std::string_view tail);

}  // namespace stampel
