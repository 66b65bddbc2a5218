#pragma once
// One FAT12, FAT16 or FAT32 volume inside an opened image: where it lies, its geometry and
// parameter block, and absolute sector transfers with DOS's error words.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/boot_sector.h"
#include "image/write_journal.h"
#include "machine/dpb.h"
#include "machine/machine.h"

namespace stampel::host {

class ImageSource;
struct DriveSpec;

class Volume {
public:
    // offset: where sector 0 lies in the image; limitBytes: how much of the image belongs to
    // the volume (the partition's or the image's end), which bounds the sectors it reaches.
    Volume(std::shared_ptr<ImageSource> file, std::uint64_t offset, std::uint64_t limitBytes,
           const VolumeGeometry& geometry, std::uint64_t bootChecksum);

    const VolumeGeometry& geometry() const { return geo; }
    std::uint64_t offset() const { return start; }
    // Sectors that transfers reach: the boot sector's count, cut to the end of the image or
    // of the partition.
    std::uint32_t reachableSectors() const { return reachable; }
    VolumeIdentity identity() const;
    ImageSource& file() { return *image; }

    const std::uint8_t* parameterBlock(std::uint8_t drive0, std::uint8_t dosMajor);

    TransferResult read(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer);
    TransferResult write(std::uint32_t first, std::uint16_t count, const std::uint8_t* buffer);

    // Every later write is first recorded in journal (not owned; nullptr: none).
    void setJournal(WriteJournal* journal) { undo = journal; }
    // The reason of the last failed undo record, for the host's message.
    const std::string& undoFailure() const { return undoError; }

private:
    bool inRange(std::uint32_t first, std::uint16_t count) const;
    // A read before the root, served by the FAT sectors held from the read before when it asks
    // for the same ones: false when it does not.
    bool readHeldFat(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) const;
    void holdFat(std::uint32_t first, std::uint16_t count, const std::uint8_t* buffer);

    std::shared_ptr<ImageSource> image;
    std::uint64_t start;
    VolumeGeometry geo;
    std::uint32_t reachable;
    std::uint64_t bootSum;
    std::array<std::uint8_t, dpb::size> block{};
    WriteJournal* undo = nullptr;
    // The FAT sectors of the last read before the root. The program reads the FAT again at every
    // lookup of a chain, and a chain's lookups mostly fall in the sector of the one before (on a
    // directory of 10,000 entries, some 300 reads of the same two sectors). A write over them
    // lets them go; the image is locked against other writers for the whole run.
    std::vector<std::uint8_t> heldFat;
    std::uint32_t heldFatFirst = 0;
    std::uint16_t heldFatCount = 0;  // 0: none held
    std::string undoError;
};

// Finds the volume that driveSpec names in file: at the given offset, the given partition (or
// an ISO image's boot image), or (automatic) the whole image when sector 0 is a FAT boot
// sector, else a FAT partition (FAT12, FAT16 or FAT32), else an ISO image's EFI boot image. nullptr with a
// reason on failure.
std::unique_ptr<Volume> locateVolume(std::shared_ptr<ImageSource> file, const DriveSpec& driveSpec,
                                     std::string& reason);

}  // namespace stampel::host
