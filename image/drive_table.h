#pragma once
// The drives that host options map to images, partitions inside images and block devices.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/lock_timeout.h"
#include "image/write_journal.h"
#include "machine/dpb.h"
#include "machine/machine.h"

namespace stampel::fat {
class ClusterTies;
}

namespace stampel::host {

struct DriveSpec {
    enum class Where { automatic, partition, offset };
    std::string image;
    Where where = Where::automatic;
    unsigned partition = 0;      // partition or boot image number, with Where::partition
    std::uint64_t offset = 0;    // bytes, with Where::offset
};

// Parses the value of --drive: "L=IMAGE", "L=IMAGE@N" or "L=IMAGE@@OFFSET" (suffix K, M, G, or
// S for 512-byte sectors). The letter comes back upper case. Only the last "@N" or "@@OFFSET"
// counts, so an image name may hold '@' itself. False with a reason on a malformed value.
bool parseDriveOption(std::string_view value, char& letter, DriveSpec& driveSpec, std::string& error);
// The same for an image named without a drive letter ("IMAGE", "IMAGE@N", "IMAGE@@OFFSET"),
// as the value of option.
bool parseImageOption(std::string_view option, std::string_view value, DriveSpec& driveSpec, std::string& error);

// "A:" for drive0 0.
std::string driveName(std::uint8_t drive0);

class Volume;  // an opened image or device, defined by the implementation
struct VolumeTies;  // a volume's cluster ties and the reader they are read with
struct VolumeGeometry;
class OpenImages;

class DriveTable {
public:
    DriveTable();
    ~DriveTable();
    DriveTable(const DriveTable&) = delete;
    DriveTable& operator=(const DriveTable&) = delete;

    void map(char letter, DriveSpec driveSpec);  // letter A-Z, upper case
    bool anyMapped() const;
    bool isMapped(std::uint8_t drive0) const;

    // Before the first drive opens. Writes expected (the default): the image opens read-write
    // when it can be written, under an exclusive lock; else read-only under a shared lock,
    // and every write fails as write-protected.
    void setWritesExpected(bool expected);
    // How long to wait for another program's lock before the drive is refused; 0: no wait.
    // Default 30 seconds.
    void setLockTimeout(int seconds);
    // Told, as one line ("C: disk.img is locked by another program; waiting up to 30
    // seconds"), when a drive begins to wait for another program's lock.
    void setLockWaitNotice(std::function<void(const std::string& line)> notice);
    // Records every later sector write in journal (the undo log, undo/log.h).
    void setJournal(std::unique_ptr<WriteJournal> journal);

    // Opens the volume on first use and gives its parameter block in the layout of dosMajor;
    // nullptr, with a one-line reason (without the "stampel: " prefix), when it is refused.
    // A refused drive stays refused, with the same reason.
    // A FAT32 volume has no classic block: it is refused here, with a reason that names the
    // DOS that reaches it.
    const std::uint8_t* parameterBlock(std::uint8_t drive0, std::uint8_t dosMajor,
                                       std::string& refusal);
    // The buffer of the extended call (DOS 7.10 and later), for a volume of any FAT type;
    // false, with a reason as above, when the volume is refused.
    bool extendedParameterBlock(std::uint8_t drive0,
                                std::array<std::uint8_t, extdpb::bufferSize>& buffer,
                                std::string& refusal);
    // The decoded boot sector of drive0's volume, opened on first use; nullptr, with a reason
    // as above, when it is refused.
    const VolumeGeometry* geometry(std::uint8_t drive0, std::string& refusal);
    // True when drive0 opens as a FAT32 volume.
    bool isFat32(std::uint8_t drive0);
    // How cluster of drive0's volume is tied into it (machine/machine.h): the FAT is read at
    // the first question, the directories at the first about names, and both kept.
    std::uint8_t clusterPredecessors(std::uint8_t drive0, std::uint32_t cluster);
    bool clusterNamed(std::uint8_t drive0, std::uint32_t cluster);
    // Why drive0, opened, cannot take the writes that are expected (its image opened
    // read-only), as a one-line refusal; empty when it can, or when no writes are expected.
    std::string writeRefusal(std::uint8_t drive0);

    // Absolute transfers on an opened volume, with DOS's error words (the volume opens here
    // when no parameter block was asked for yet).
    TransferResult read(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                        std::uint8_t* buffer);
    TransferResult write(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                         const std::uint8_t* buffer);
    // A read as above that also tells, through keptSectorBytes, whether a write of the sectors
    // can follow: the volume's bytes per sector for directory sectors (from the root on) of a
    // volume open for writing, else 0 (the boot sector and the FATs, which are never written
    // back, and every sector of a volume opened read-only, as a preview's are). One look-up of
    // the drive serves both, as every sector of a walk is read so.
    TransferResult readForWriteBack(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                    std::uint8_t* buffer, std::uint16_t& keptSectorBytes);
    // Bytes per sector of the opened volume of drive0; 0 when it is not open.
    std::uint16_t sectorSize(std::uint8_t drive0) const;
    // Whether drive0's volume is open for writing (not read-only); false when it is not open.
    bool writable(std::uint8_t drive0) const;
    // Why the last write on drive0 failed when the undo log refused it, else empty.
    std::string writeFailureDetail(std::uint8_t drive0) const;

    // First entry in the directory that directories (upper case, already free of "." and "..")
    // names, matching pattern the way DOS does, under the attribute mask. Sets dosError 18
    // (no more files: nothing matches in the directory) or 3 (a directory is missing, the drive is unmapped
    // or refused, or a directory cannot be read) on failure.
    FindResult findFirst(std::uint8_t drive0, const std::vector<std::string>& directories,
                         std::string_view pattern, std::uint8_t attributes);

    // Flushes (fsync, when anything was written) and closes every opened image, which drops
    // the locks, then closes the undo log with its closing record when every write and every
    // flush succeeded;
    // false with a reason when a flush or the closing record failed. Parameter blocks stay valid;
    // transfers afterwards fail as for an unknown unit.
    bool closeAll(std::string& failure);

private:
    struct Entry {
        DriveSpec driveSpec;
        std::unique_ptr<Volume> volume;
        bool tried = false;
        std::string refusal;
        std::shared_ptr<VolumeTies> ties;
    };
    // drive0's entry; nullptr when it is not mapped.
    Entry* entryOf(std::uint8_t drive0);
    const Entry* entryOf(std::uint8_t drive0) const;
    Volume* open(std::uint8_t drive0, std::string& refusal);
    // As open, for a transfer, which has no use for the refusal: an open drive's volume found
    // with no string made, as every sector read asks for it.
    Volume* transferVolume(std::uint8_t drive0);
    // The ties of drive0's volume, made at the first question; nullptr when it is not open.
    VolumeTies* tiesOf(std::uint8_t drive0);

    // By drive0 (0 for A: to 25 for Z:): every transfer looks its drive up, a few times over.
    std::array<std::optional<Entry>, 26> drives;
    std::unique_ptr<OpenImages> images;
    std::unique_ptr<WriteJournal> undoLog;
    bool journalComplete = true;  // every write since the journal was set reached the disk
    bool writesExpected = true;
    int lockTimeoutSeconds = defaultLockTimeoutSeconds;
    std::function<void(const std::string& line)> lockWaitNotice;
};

}  // namespace stampel::host
