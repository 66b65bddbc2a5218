// Where in an image the volume of a --drive mapping lies.

#include <vector>

#include "base/le.h"
#include "fat/table.h"
#include "image/checksum.h"
#include "image/drive_table.h"
#include "image/el_torito.h"
#include "image/image_source.h"
#include "image/partition_table.h"
#include "image/volume.h"

namespace stampel::host {

namespace {

constexpr std::size_t bootSectorBytes = 512;

bool readBootSector(const ImageSource& file, std::uint64_t offset,
                    std::vector<std::uint8_t>& sector, std::string& reason) {
    sector.assign(bootSectorBytes, 0);
    if (offset >= file.size() || file.size() - offset < bootSectorBytes) {
        reason = offset == 0 ? "image shorter than one sector"
                             : "offset " + std::to_string(offset) + " leaves no boot sector in the image";
        return false;
    }
    if (int error = file.readAt(offset, sector); error != 0) {
        reason = "cannot read the boot sector";
        return false;
    }
    return true;
}

constexpr std::uint32_t ambiguousClusterCount = fat::highestFat12Cluster - 1;

// The volume whose boot sector, read from offset, is sector.
std::unique_ptr<Volume> volumeOf(const std::shared_ptr<ImageSource>& file, std::uint64_t offset,
                                 std::uint64_t limitBytes, const std::vector<std::uint8_t>& sector,
                                 std::string& reason) {
    VolumeGeometry geometry;
    if (!decodeBootSector(sector, geometry, reason)) return nullptr;
    // With exactly 4085 clusters the program counts the FAT as 12-bit, as DOS does. When the
    // boot sector says its maker wrote 16-bit entries (as Linux reads such a volume), every
    // chain would be misread and stamps could land in file data: such a volume is refused.
    if (geometry.clusterCount == ambiguousClusterCount && geometry.labelledFat16) {
        reason = "not a FAT12 or FAT16 volume that can be read safely: 4085 clusters is FAT12 to "
                 "DOS but FAT16 to the tool that made it";
        return nullptr;
    }
    // Bytes that hold less than one of the volume's sectors cannot give even its boot sector
    // back: every transfer would fail, and the default choice should go on to the next volume.
    if (limitBytes < geometry.bytesPerSector) {
        reason = "not a FAT12, FAT16 or FAT32 volume that can be read: " +
                 std::to_string(geometry.bytesPerSector) + "-byte sectors in " +
                 std::to_string(limitBytes) + " bytes (not one sector fits)";
        return nullptr;
    }
    return std::make_unique<Volume>(file, offset, limitBytes, geometry, fnv1a64(sector));
}

std::unique_ptr<Volume> volumeAt(const std::shared_ptr<ImageSource>& file, std::uint64_t offset,
                                 std::uint64_t limitBytes, std::string& reason) {
    std::vector<std::uint8_t> sector;
    if (!readBootSector(*file, offset, sector, reason)) return nullptr;
    return volumeOf(file, offset, limitBytes, sector, reason);
}

std::uint64_t bytesAfter(const ImageSource& file, std::uint64_t offset) {
    return offset < file.size() ? file.size() - offset : 0;
}

std::unique_ptr<Volume> partitionVolume(const std::shared_ptr<ImageSource>& file,
                                        const Partition& p, std::string& reason) {
    std::unique_ptr<Volume> volume;
    if (p.fault.empty()) {
        std::uint64_t limit = std::min(p.length, bytesAfter(*file, p.offset));
        volume = volumeAt(file, p.offset, limit, reason);
    } else {
        reason = p.fault;
    }
    if (volume == nullptr) reason = "partition " + std::to_string(p.number) + " (" + p.typeName + "): " + reason;
    return volume;
}

// A boot image's FAT volume reaches as far as its boot sector says, up to the image's end:
// the catalog's sector count is no guide (EFI images commonly give 0 or 1).
std::unique_ptr<Volume> bootImageVolume(const std::shared_ptr<ImageSource>& file,
                                        const BootImage& b, std::string& reason) {
    auto volume = volumeAt(file, b.offset, bytesAfter(*file, b.offset), reason);
    if (volume == nullptr) {
        reason = "boot image " + std::to_string(b.number) + " (" + platformName(b.platform) + "): " + reason;
    }
    return volume;
}

// "partition 2", "partitions 1, 2 and 5": the numbers that exist, for a refusal of one that
// does not.
std::string numberList(const std::string& thing, const std::vector<unsigned>& numbers) {
    std::string list = thing + (numbers.size() == 1 ? " " : "s ");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) list += i + 1 == numbers.size() ? " and " : ", ";
        list += std::to_string(numbers[i]);
    }
    return list;
}

std::unique_ptr<Volume> numberedPartition(const std::shared_ptr<ImageSource>& file,
                                          const PartitionTable& table, unsigned number,
                                          std::string& reason) {
    std::vector<unsigned> present;
    for (const Partition& p : table.partitions) {
        if (p.number == number) return partitionVolume(file, p, reason);
        present.push_back(p.number);
    }
    reason = "no partition " + std::to_string(number) +
             (present.empty() ? " (the partition table is empty)"
                              : " (the partition table holds " + numberList("partition", present) + ")");
    return nullptr;
}

std::unique_ptr<Volume> numberedBootImage(const std::shared_ptr<ImageSource>& file,
                                          const std::vector<BootImage>& images, unsigned number,
                                          std::string& reason) {
    std::vector<unsigned> present;
    for (const BootImage& b : images) {
        if (b.number == number) return bootImageVolume(file, b, reason);
        present.push_back(b.number);
    }
    reason = "no boot image " + std::to_string(number) + " in the El Torito boot catalog (it holds " +
             numberList("boot image", present) + ")";
    return nullptr;
}

// @N: partition N of the partition table, else boot image N of an ISO image's boot catalog.
std::unique_ptr<Volume> numberedVolume(const std::shared_ptr<ImageSource>& file, unsigned number,
                                       std::string& reason) {
    PartitionTable table = readPartitionTable(*file);
    if (!table.fault.empty()) {
        reason = table.fault + " (so no partition " + std::to_string(number) + ")";
        return nullptr;
    }
    if (table.scheme != PartitionTable::Scheme::none) return numberedPartition(file, table, number, reason);
    if (isIso9660(*file)) {
        std::vector<BootImage> images;
        if (!readBootCatalog(*file, images, reason)) {
            reason += " (so no boot image " + std::to_string(number) + ")";
            return nullptr;
        }
        return numberedBootImage(file, images, number, reason);
    }
    reason = "no partition table (so no partition " + std::to_string(number) + ")";
    return nullptr;
}

// The default choice stops at a preferred candidate whose place is damaged rather than pass
// over it to another one, which the user never meant: the changes would land there.
constexpr const char* pickOneHint = "; name the one to use with @N";

// The first partition that holds a FAT volume: the preferred ones (FAT types, the
// EFI system partition) first, then any other whose boot sector decodes. The reason names
// the first candidate's fault. A preferred partition whose entry is damaged refuses the choice.
std::unique_ptr<Volume> firstFatPartition(const std::shared_ptr<ImageSource>& file,
                                          const std::vector<Partition>& partitions,
                                          std::string& reason, bool& damaged) {
    std::string firstReason;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Partition& p : partitions) {
            if (p.preferred != (pass == 0)) continue;
            std::string why;
            if (auto volume = partitionVolume(file, p, why)) return volume;
            if (p.preferred && !p.fault.empty()) {
                reason = why + pickOneHint;
                damaged = true;
                return nullptr;
            }
            if (firstReason.empty()) firstReason = why;
        }
    }
    reason = firstReason.empty() ? "no partition in the partition table"
                                 : "no FAT partition: " + firstReason;
    return nullptr;
}

// The first EFI boot image that holds a FAT volume; one that lies past the image's end refuses
// the choice.
std::unique_ptr<Volume> firstEfiBootImage(const std::shared_ptr<ImageSource>& file,
                                          std::string& reason, bool& damaged) {
    std::vector<BootImage> images;
    if (!readBootCatalog(*file, images, reason)) return nullptr;
    std::string firstReason;
    for (const BootImage& b : images) {
        if (b.platform != eltorito::platformEfi) continue;
        std::string why;
        if (b.offset >= file->size()) {
            reason = "boot image " + std::to_string(b.number) + " (" + platformName(b.platform) +
                     "): lies past the end of the image (at byte " + std::to_string(b.offset) +
                     ", the image holds " + std::to_string(file->size()) + ")" + pickOneHint;
            damaged = true;
            return nullptr;
        }
        if (auto volume = bootImageVolume(file, b, why)) return volume;
        if (firstReason.empty()) firstReason = why;
    }
    reason = firstReason.empty() ? "no EFI boot image in the El Torito boot catalog"
                                 : "no EFI boot image holds a FAT volume: " + firstReason;
    return nullptr;
}

// The whole image when sector 0 is a FAT boot sector that begins with a jump (mkfs.fat may
// put a partition table into it too); else a FAT partition of its partition table; else,
// for an ISO image, an EFI boot image; else a boot sector that has only the signature.
std::unique_ptr<Volume> automaticVolume(const std::shared_ptr<ImageSource>& file,
                                        std::string& reason) {
    std::vector<std::uint8_t> sector;
    if (!readBootSector(*file, 0, sector, reason)) return nullptr;
    std::string wholeReason;
    auto whole = volumeOf(file, 0, file->size(), sector, wholeReason);
    bool jumps = sector[0] == 0xEB || sector[0] == 0xE9;
    if (whole != nullptr && jumps) return whole;
    PartitionTable table = readPartitionTable(*file);
    std::string tableReason = table.fault;
    bool damaged = false;
    if (table.scheme != PartitionTable::Scheme::none && table.fault.empty()) {
        if (auto volume = firstFatPartition(file, table.partitions, tableReason, damaged)) return volume;
    }
    std::string isoReason;
    if (!damaged && isIso9660(*file)) {
        if (auto volume = firstEfiBootImage(file, isoReason, damaged)) return volume;
    }
    if (damaged) {
        reason = !isoReason.empty() ? isoReason : tableReason;
        return nullptr;
    }
    if (whole != nullptr) return whole;
    reason = !tableReason.empty() ? tableReason : !isoReason.empty() ? isoReason : wholeReason;
    return nullptr;
}

}  // namespace

std::unique_ptr<Volume> locateVolume(std::shared_ptr<ImageSource> file, const DriveSpec& driveSpec,
                                     std::string& reason) {
    switch (driveSpec.where) {
        case DriveSpec::Where::offset:
            return volumeAt(file, driveSpec.offset, bytesAfter(*file, driveSpec.offset), reason);
        case DriveSpec::Where::partition:
            return numberedVolume(file, driveSpec.partition, reason);
        case DriveSpec::Where::automatic:
            break;
    }
    return automaticVolume(file, reason);
}

}  // namespace stampel::host
