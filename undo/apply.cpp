// Putting back what an undo log recorded.

#include <algorithm>
#include <cstring>
#include <map>

#include "image/drive_table.h"
#include "image/image_file.h"
#include "image/io_error.h"
#include "image/volume.h"
#include "undo/checks.h"
#include "undo/log_file.h"
#include "undo/record.h"

namespace stampel::host {

namespace {

std::string mismatch(const VolumeIdentity& logged, const VolumeIdentity& found) {
    if (logged.sectors != found.sectors || logged.bytesPerSector != found.bytesPerSector) {
        return "the volume's size differs from the one the log was made on";
    }
    if (logged.bootChecksum != found.bootChecksum) {
        return "the volume's boot sector differs from the one the log was made on";
    }
    return "the volume differs from the one the log was made on";
}

// Whether found is the volume the log was made on. An image the user named in place of the
// logged one (moved or copied) may lie elsewhere; its size and boot sector must still match.
bool sameVolume(const VolumeIdentity& logged, const VolumeIdentity& found, bool imageNamed) {
    if (!imageNamed) return logged == found;
    return logged.sectors == found.sectors && logged.bytesPerSector == found.bytesPerSector &&
           logged.bootChecksum == found.bootChecksum;
}

// Opens (and locks) the one volume the records name, checking that it is the volume the log
// was made on.
std::unique_ptr<Volume> openTarget(const std::vector<UndoRecord>& records, const UndoPlace& place,
                                   const LockWait& lockWait, OpenImages& images, std::string& error) {
    const VolumeIdentity& id = records.front().volume;
    for (const UndoRecord& r : records) {
        // A run writes on the one drive it opened; its length was checked against that one.
        if (r.volume.imagePath != id.imagePath || r.volume.offset != id.offset) {
            error = "undo log names more than one volume (" + id.imagePath + "@@" + std::to_string(id.offset) +
                    " and " + r.volume.imagePath + "@@" + std::to_string(r.volume.offset) + "); a run writes on one";
            return nullptr;
        }
        if (!(r.volume == id)) {
            error = "undo log names two different volumes at " + id.imagePath + "@@" + std::to_string(id.offset);
            return nullptr;
        }
    }
    std::unique_ptr<Volume> volume = openLoggedVolume(images, id, place, lockWait, true, error);
    if (volume == nullptr) return nullptr;
    if (!sameVolume(id, volume->identity(), place.image.has_value())) {
        error = "undo log does not match " + volume->file().path() + ": " + mismatch(id, volume->identity());
        return nullptr;
    }
    return volume;
}

std::span<const std::uint8_t> sectorOf(const std::vector<std::uint8_t>& bytes, std::size_t i,
                                       std::size_t bps) {
    return std::span<const std::uint8_t>(bytes).subspan(i * bps, bps);
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// One sector's part in the log: the bytes it held before each recorded write and after it, in
// the order of the writes, and the number of the newest record that wrote it.
struct SectorHistory {
    std::vector<std::span<const std::uint8_t>> before;
    std::vector<std::span<const std::uint8_t>> after;
    std::size_t newestRecord = 0;
};

std::map<std::uint32_t, SectorHistory> histories(const std::vector<UndoRecord>& records) {
    std::map<std::uint32_t, SectorHistory> all;
    for (std::size_t n = 0; n < records.size(); ++n) {
        const UndoRecord& r = records[n];
        std::size_t bps = r.volume.bytesPerSector;
        for (std::uint16_t i = 0; i < r.count; ++i) {
            SectorHistory& h = all[r.firstSector + i];
            h.before.push_back(sectorOf(r.oldBytes, i, bps));
            h.after.push_back(sectorOf(r.newBytes, i, bps));
            h.newestRecord = n;
        }
    }
    return all;
}

// Whether a sector holding now is one that the log can put back: it holds what it held before
// the run's first write to it or after one of the run's writes (a run or an undo stopped on
// the way leaves each sector so). Every write must have found what the write before it left,
// else another program changed the sector between them, and going back to the first bytes
// would undo that program's change too.
bool canPutBack(const SectorHistory& h, std::span<const std::uint8_t> now) {
    for (std::size_t i = 1; i < h.before.size(); ++i) {
        if (!same(h.before[i], h.after[i - 1])) return false;
    }
    if (same(now, h.before.front())) return true;
    return std::any_of(h.after.begin(), h.after.end(), [&](auto a) { return same(now, a); });
}

struct PendingWrite {
    std::size_t newestRecord;
    std::uint32_t sector;
    std::span<const std::uint8_t> original;
};

// The sectors to write, newest record first, each with the bytes it held before the run; false
// with a reason when a sector holds what no point of the run or of an undo leaves there.
bool plan(const std::vector<UndoRecord>& records, Volume& volume, std::vector<PendingWrite>& writes,
          std::size_t& alreadyBack, std::string& error) {
    std::vector<std::uint8_t> now(volume.geometry().bytesPerSector);
    alreadyBack = 0;
    for (const auto& [sector, h] : histories(records)) {
        if (!volume.read(sector, 1, now.data()).ok) {
            error = volume.file().path() + ": cannot read sector " + std::to_string(sector);
            return false;
        }
        if (!canPutBack(h, now)) {
            error = "undo log does not match " + volume.file().path() + ": sector " + std::to_string(sector) +
                    " has changed since the log was written";
            return false;
        }
        if (same(now, h.before.front())) {
            ++alreadyBack;
            continue;
        }
        writes.push_back(PendingWrite{h.newestRecord, sector, h.before.front()});
    }
    std::stable_sort(writes.begin(), writes.end(),
                     [](const PendingWrite& a, const PendingWrite& b) { return a.newestRecord > b.newestRecord; });
    return true;
}

// Every record must be one that a run can have written (undo/checks.h).
bool checkRecords(const undofile::DecodedLog& log, const Volume& volume, std::string& error) {
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        error = recordRefusal(log.records[i], i, volume.geometry(), log.allStamps);
        if (!error.empty()) return false;
    }
    return true;
}

}  // namespace

bool applyUndoLog(const std::string& logPath, UndoOutcome& outcome, std::string& error,
                  const LockWait& lockWait, const UndoPlace& place) {
    outcome = UndoOutcome{};
    OpenImages images;
    std::vector<std::uint8_t> bytes;
    if (!readLog(logPath, images, place, lockWait, bytes, error)) return false;
    undofile::DecodedLog log;
    std::string reason;
    if (!undofile::decode(bytes, log, reason)) {
        error = "undo log " + logPath + ": " + reason;
        return false;
    }
    outcome.closed = log.closed;
    outcome.records = log.records.size();
    if (log.records.empty()) return true;
    std::unique_ptr<Volume> volume = openTarget(log.records, place, lockWait, images, error);
    if (volume == nullptr || !checkRecords(log, *volume, error)) return false;
    std::vector<PendingWrite> writes;
    if (!plan(log.records, *volume, writes, outcome.sectorsAlreadyBack, error)) return false;
    for (const PendingWrite& w : writes) {
        if (!volume->write(w.sector, 1, w.original.data()).ok) {
            error = volume->file().path() + ": cannot write sector " + std::to_string(w.sector) +
                    " back; the image is only partly restored (the same --undo again finishes it)";
            return false;
        }
        ++outcome.sectors;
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
