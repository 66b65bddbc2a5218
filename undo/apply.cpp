// Putting back what an undo log recorded.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "image/drive_table.h"
#include "image/image_file.h"
#include "image/io_error.h"
#include "image/volume.h"
#include "undo/checks.h"
#include "undo/log_file.h"
#include "undo/record.h"

namespace stampel::host {

namespace {

std::string volumeKey(const VolumeIdentity& id) {
    return id.imagePath + "@@" + std::to_string(id.offset);
}

struct Target {
    std::unique_ptr<Volume> volume;
};

std::string mismatch(const VolumeIdentity& logged, const VolumeIdentity& found) {
    if (logged.sectors != found.sectors || logged.bytesPerSector != found.bytesPerSector) {
        return "the volume's size differs from the one the log was made on";
    }
    if (logged.bootChecksum != found.bootChecksum) {
        return "the volume's boot sector differs from the one the log was made on";
    }
    return "the volume differs from the one the log was made on";
}

// Opens (and locks) the volume of every identity the records name, checking that each is the
// volume the log was made on.
bool openTargets(const std::vector<UndoRecord>& records, const LockWait& lockWait, OpenImages& images,
                 std::map<std::string, Target>& targets, std::string& error) {
    for (const UndoRecord& r : records) {
        const VolumeIdentity& id = r.volume;
        std::string key = volumeKey(id);
        if (targets.count(key) != 0) {
            if (!(targets[key].volume->identity() == id)) {
                error = "undo log names two different volumes at " + key;
                return false;
            }
            continue;
        }
        // A run writes on the one drive it opened; its length was checked against that one.
        if (!targets.empty()) {
            error = "undo log names more than one volume (" + targets.begin()->first + " and " + key +
                    "); a run writes on one";
            return false;
        }
        std::unique_ptr<Volume> volume = openLoggedVolume(images, id, lockWait, true, error);
        if (volume == nullptr) return false;
        if (!(volume->identity() == id)) {
            error = "undo log does not match " + id.imagePath + ": " + mismatch(id, volume->identity());
            return false;
        }
        targets[key].volume = std::move(volume);
    }
    return true;
}

using SectorKey = std::pair<std::string, std::uint32_t>;
using SectorMap = std::map<SectorKey, std::vector<std::uint8_t>>;

std::span<const std::uint8_t> sectorOf(const std::vector<std::uint8_t>& bytes, std::size_t i,
                                       std::size_t bps) {
    return std::span<const std::uint8_t>(bytes).subspan(i * bps, bps);
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// What every recorded sector holds now.
bool readCurrent(const std::vector<UndoRecord>& records, std::map<std::string, Target>& targets,
                 SectorMap& current, std::string& error) {
    for (const UndoRecord& r : records) {
        std::string key = volumeKey(r.volume);
        for (std::uint16_t i = 0; i < r.count; ++i) {
            std::uint32_t sector = r.firstSector + i;
            auto& bytes = current[{key, sector}];
            if (!bytes.empty()) continue;
            bytes.resize(r.volume.bytesPerSector);
            if (!targets[key].volume->read(sector, 1, bytes.data()).ok) {
                error = r.volume.imagePath + ": cannot read sector " + std::to_string(sector);
                return false;
            }
        }
    }
    return true;
}

// True when every sector already holds what it held before the first write to it.
bool alreadyUndone(const std::vector<UndoRecord>& records, const SectorMap& current) {
    std::set<SectorKey> seen;
    for (const UndoRecord& r : records) {
        std::string key = volumeKey(r.volume);
        for (std::uint16_t i = 0; i < r.count; ++i) {
            SectorKey k{key, r.firstSector + i};
            if (!seen.insert(k).second) continue;
            if (!same(current.at(k), sectorOf(r.oldBytes, i, r.volume.bytesPerSector))) return false;
        }
    }
    return true;
}

// Replays the undo newest first in memory: every sector must still hold what its record wrote.
// In a log without its closing record the newest record may find what it found instead: the
// run ended before that write (skipLast is then set).
bool verify(const undofile::DecodedLog& log, SectorMap state, bool& skipLast, std::string& error) {
    skipLast = false;
    const std::vector<UndoRecord>& records = log.records;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        std::string key = volumeKey(r->volume);
        std::size_t bps = r->volume.bytesPerSector;
        bool mayBeUnwritten = !log.closed && r == records.rbegin();
        bool unwritten = mayBeUnwritten;
        for (std::uint16_t i = 0; i < r->count && unwritten; ++i) {
            unwritten = same(state.at({key, r->firstSector + i}), sectorOf(r->oldBytes, i, bps));
        }
        if (unwritten) {
            skipLast = true;
            continue;
        }
        for (std::uint16_t i = 0; i < r->count; ++i) {
            std::uint32_t sector = r->firstSector + i;
            auto& now = state.at({key, sector});
            if (!same(now, sectorOf(r->newBytes, i, bps))) {
                error = "undo log does not match " + r->volume.imagePath + ": sector " +
                        std::to_string(sector) + " has changed since the log was written";
                return false;
            }
            auto before = sectorOf(r->oldBytes, i, bps);
            now.assign(before.begin(), before.end());
        }
    }
    return true;
}

// Every record must be one that a run can have written (undo/checks.h).
bool checkRecords(const undofile::DecodedLog& log, std::map<std::string, Target>& targets, std::string& error) {
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const UndoRecord& r = log.records[i];
        error = recordRefusal(r, i, targets[volumeKey(r.volume)].volume->geometry(), log.allStamps);
        if (!error.empty()) return false;
    }
    return true;
}

}  // namespace

bool applyUndoLog(const std::string& logPath, UndoOutcome& outcome, std::string& error,
                  const LockWait& lockWait) {
    outcome = UndoOutcome{};
    OpenImages images;
    std::vector<std::uint8_t> bytes;
    if (!readLog(logPath, images, lockWait, bytes, error)) return false;
    undofile::DecodedLog log;
    std::string reason;
    if (!undofile::decode(bytes, log, reason)) {
        error = "undo log " + logPath + ": " + reason;
        return false;
    }
    outcome.closed = log.closed;
    const std::vector<UndoRecord>& records = log.records;
    std::map<std::string, Target> targets;
    if (!openTargets(records, lockWait, images, targets, error)) return false;
    if (!checkRecords(log, targets, error)) return false;
    SectorMap current;
    if (!readCurrent(records, targets, current, error)) return false;
    if (alreadyUndone(records, current)) {
        outcome.alreadyUndone = true;
        return true;
    }
    bool skipLast = false;
    if (!verify(log, std::move(current), skipLast, error)) return false;
    for (auto r = records.rbegin() + (skipLast ? 1 : 0); r != records.rend(); ++r) {
        std::string key = volumeKey(r->volume);
        TransferResult t = targets[key].volume->write(r->firstSector, r->count, r->oldBytes.data());
        if (!t.ok) {
            error = r->volume.imagePath + ": cannot write sector " + std::to_string(r->firstSector) +
                    " back; the image is only partly restored";
            return false;
        }
        ++outcome.records;
        outcome.sectors += r->count;
    }
    for (const auto& file : images.all()) {
        if (int e = file->flushAndClose(); e != 0) {
            error = file->path() + ": cannot flush to disk: " + because(e);
            return false;
        }
    }
    return true;
}

}  // namespace stampel::host
