#pragma once
// The undo log: before every sector write, what the sectors held and what is about to replace
// them, flushed to stable storage before the write itself, so that any run can be put back
// byte for byte.
//
// Format (all numbers little-endian):
//
//   File header, 16 bytes:
//     0   8  "STMPUNDO"
//     8   4  version, 2
//     12  4  flags: bit 0 set when the run had --all-stamps (bytes 13 to 19 of entries may
//            change, besides 22 to 25)
//   Then one record per sector write, in the order of the writes:
//     0   4  "SREC"
//     4   4  length of the whole record in bytes, this field and the checksum included
//     8   8  volume offset in the image, bytes
//     16  4  volume size in sectors, as its boot sector gives it
//     20  2  bytes per sector (B)
//     22  8  FNV-1a 64 checksum of the volume's boot sector as it was when the volume opened
//     30  4  first sector written, counted from the volume's start
//     34  2  number of sectors (N)
//     36  2  length of the image path (P)
//     38  P  canonical path of the image
//     .   N*B  the sectors' bytes just before the write
//     .   N*B  the bytes written
//     .   8  FNV-1a 64 checksum of every preceding byte of the record
//   Then, when the run ended (and its writes were flushed), the closing record:
//     0   4  "SEND"
//     4   4  length, 24
//     8   8  number of records before it
//     16  8  FNV-1a 64 checksum of the preceding 16 bytes
//
// A record is appended and flushed before its write starts, so a run killed on the way leaves
// a log without its closing record, whose last record may belong to a write that never
// happened, or which ends in a record cut short. A log is undone only when every record
// checks out, changes nothing but stamp bytes, and finds its sectors as it wrote them; one
// without its closing record is undone as far as it goes and reported as such.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "image/drive_table.h"
#include "image/image_lock.h"
#include "image/unique_fd.h"
#include "image/write_journal.h"

namespace stampel::host {

class UndoLog : public WriteJournal {
public:
    // A log to be made at path at the first write. Refused at once when path is not a regular
    // file or holds anything (so that no log of an earlier run is lost), or cannot be created.
    // allStamps: the run may change the creation and access stamps too (--all-stamps).
    static std::unique_ptr<UndoLog> create(const std::string& path, bool allStamps, std::string& error);
    ~UndoLog() override;
    UndoLog(const UndoLog&) = delete;
    UndoLog& operator=(const UndoLog&) = delete;

    // Appends one record and flushes the log, creating it first when this is the first; false
    // with a reason when that failed.
    bool append(const VolumeIdentity& volume, std::uint32_t firstSector, std::uint16_t count,
                std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                std::string& error) override;
    // Appends the closing record once the run's writes are flushed (nothing when the log was
    // never made); false with a reason when that failed.
    bool close(std::string& error) override;

private:
    UndoLog() = default;
    // Creates the file and writes its header; the checks of create are made again on the file
    // itself, which may have changed since.
    bool open(std::string& error);
    // Checks the opened file, locks it and writes the header; why not, or empty.
    std::string startLog(int fd) const;

    UniqueFd logFd;  // open from the first write
    std::uint64_t records = 0;
    bool allStamps = false;
    std::string path;
};

// Records every later sector write of table in a new undo log at path, made at the first
// write; allStamps: the run may change every stamp of an entry (--all-stamps). False with a
// reason when the log cannot be created (or already holds a log).
bool recordUndo(DriveTable& table, const std::string& path, bool allStamps, std::string& error);

struct UndoOutcome {
    std::size_t records = 0;             // writes the log records
    std::size_t sectors = 0;             // sectors written back now
    std::size_t sectorsAlreadyBack = 0;  // sectors that held their old bytes already
    bool closed = false;                 // the log ends in its closing record: the run finished
};

// Where a log is put back: on the image it names, or (image set) on an image the user names
// in its place, moved or copied there. That image's volume lies at the offset the log records
// unless image says where (@N, @@OFFSET); its size and boot sector must match the log's.
struct UndoPlace {
    std::optional<DriveSpec> image;
};

// Puts back every sector recorded in the log at logPath on the image the log names or place
// gives (opened for writing and locked, waiting as lockWait says; its notice gets one line
// that begins with the image's path): each to the bytes it held before the run's first write
// to it, newest record first. Nothing is written unless every record checks out, lies in the
// directory area of its volume, differs from the bytes before only in stamp bytes, and every
// sector holds either its bytes from before the run or those after one of its recorded writes
// (a run or an undo stopped on the way leaves it so; the same undo again finishes the job).
// A log already undone succeeds without writing. False with a reason.
bool applyUndoLog(const std::string& logPath, UndoOutcome& outcome, std::string& error,
                  const LockWait& lockWait = defaultLockTimeoutSeconds, const UndoPlace& place = {});

}  // namespace stampel::host
