#pragma once
// Runs the directory walk in process on a scripted machine, as the driver would after it has
// parsed the command line: settings and name pattern set, drive C opened, root walk called.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disk/drive_info.h"
#include "fat/entry.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/name_pattern.h"
#include "walk/settings.h"
#include "walk/walk.h"

namespace stampel::test {

struct WalkRequest {
    std::string pathBelowRoot;   // WORK\SUB\ or empty
    std::string pattern = "*.*"; // the final name of the target path
    DateSpec dateSpec;
    Settings flags;
    std::vector<KeyPress> keys;
    // Called once the drive is mapped, to change what the machine answers.
    std::function<void(ScriptedMachine&)> prepare;
};

// A request that sets the time to 12:00:00 on what pattern names below pathBelowRoot.
inline WalkRequest noonRequest(std::string pathBelowRoot = "", std::string pattern = "*.*", bool recurse = false) {
    WalkRequest r;
    r.pathBelowRoot = std::move(pathBelowRoot);
    r.pattern = std::move(pattern);
    r.dateSpec.hour = 12;
    r.dateSpec.minute = 0;
    r.dateSpec.second = 0;
    r.flags.recurse = recurse;
    return r;
}

struct WalkOutcome {
    int exitCode = -1;
    std::string out;
    std::string con;
    std::string both;
    std::vector<TransferRecord> transfers;
    std::vector<std::uint8_t> image;  // drive C after the run
    int keysRead = 0;
    std::vector<std::uint8_t> extendedCalls;  // drives asked for the extended block
};

inline WalkOutcome runWalk(const std::vector<std::uint8_t>& image, const WalkRequest& request,
                           std::uint16_t dosVersion = 0x0A07) {
    ScriptedMachine m;
    m.version = dosVersion;
    m.mapDrive('C', image);
    if (request.prepare) request.prepare(m);
    for (KeyPress k : request.keys) m.keys.push_back(k);
    WalkOutcome o;
    o.exitCode = runBody(m, [&] {
        settings() = request.flags;
        namePattern() = makeNamePattern(request.pattern);
        openDrive('C');
        walkRootDirectory(request.pathBelowRoot, request.dateSpec, "C:\\");
    });
    settings() = Settings{};
    o.out = m.out;
    o.con = m.con;
    o.both = m.both;
    o.transfers = m.transfers;
    o.image = std::move(m.image('C'));
    o.keysRead = m.keysRead;
    o.extendedCalls = m.extendedCalls;
    return o;
}

// The sectors that were written, in order.
inline std::vector<std::uint32_t> writtenSectors(const WalkOutcome& o) {
    std::vector<std::uint32_t> s;
    for (const auto& t : o.transfers) {
        if (t.write) s.push_back(t.firstSector);
    }
    return s;
}

// The directory sectors that were read (one-sector reads), in order.
inline std::vector<std::uint32_t> readSectorsInOrder(const WalkOutcome& o) {
    std::vector<std::uint32_t> s;
    for (const auto& t : o.transfers) {
        if (!t.write) s.push_back(t.firstSector);
    }
    return s;
}

// True when every byte that differs lies in the time and date words (bytes 22 to 25) of one of
// the entries at entryOffsets.
inline bool onlyStampsDiffer(const std::vector<std::uint8_t>& before,
                             const std::vector<std::uint8_t>& after,
                             const std::vector<std::size_t>& entryOffsets) {
    for (std::size_t at : differingOffsets(before, after)) {
        bool inStamp = std::any_of(entryOffsets.begin(), entryOffsets.end(),
                                   [&](std::size_t e) {
                                       return at >= e + fat::entry::time && at < e + fat::entry::date + 2;
                                   });
        if (!inStamp) return false;
    }
    return true;
}

// True when every byte that differs lies in the time and date words of some entry (bytes 22 to
// 25 of a 32-byte slot; directory entries lie on 32-byte boundaries in their sectors).
inline bool onlyStampBytesDiffer(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    for (std::size_t at : differingOffsets(before, after)) {
        if (at % 32 < 22 || at % 32 >= 26) return false;
    }
    return true;
}

}  // namespace stampel::test
