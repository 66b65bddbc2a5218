// Where in an image the volume of a --drive mapping lies.

#include <vector>

#include "disk/le.h"
#include "host/checksum.h"
#include "host/drive_table.h"
#include "host/image_file.h"
#include "host/partition_table.h"
#include "host/volume.h"

namespace stampel::host {

namespace {

constexpr std::size_t bootSectorBytes = 512;

std::string hex2(std::uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[value >> 4], digits[value & 15]} + "h";
}

bool readBootSector(const ImageFile& file, std::uint64_t offset,
                    std::vector<std::uint8_t>& sector, std::string& reason) {
    sector.assign(bootSectorBytes, 0);
    if (offset >= file.size() || file.size() - offset < bootSectorBytes) {
        reason = offset == 0 ? "image shorter than one sector"
                             : "offset " + std::to_string(offset) + " leaves no boot sector in the image";
        return false;
    }
    if (int error = file.readAt(offset, bootSectorBytes, sector.data()); error != 0) {
        reason = "cannot read the boot sector";
        return false;
    }
    return true;
}

constexpr std::uint32_t ambiguousClusterCount = 4085;

std::unique_ptr<Volume> volumeAt(const std::shared_ptr<ImageFile>& file, std::uint64_t offset,
                                 std::uint64_t limitBytes, std::string& reason) {
    std::vector<std::uint8_t> sector;
    if (!readBootSector(*file, offset, sector, reason)) return nullptr;
    VolumeGeometry geometry;
    if (!decodeBootSector(sector, geometry, reason)) return nullptr;
    // With exactly 4085 clusters the program counts the FAT as 12-bit, as DOS does, while the
    // formatters and Linux write it as 16-bit: every chain would be misread, and stamps could
    // land in file data. Such a volume is refused.
    if (geometry.clusterCount == ambiguousClusterCount) {
        reason = "not a FAT12 or FAT16 volume that can be read safely: 4085 clusters is FAT12 to "
                 "DOS but FAT16 to the tool that made it";
        return nullptr;
    }
    return std::make_unique<Volume>(file, offset, limitBytes, geometry, fnv1a64(sector));
}

std::uint64_t bytesAfter(const ImageFile& file, std::uint64_t offset) {
    return offset < file.size() ? file.size() - offset : 0;
}

std::unique_ptr<Volume> partitionVolume(const std::shared_ptr<ImageFile>& file,
                                        const Partition& p, std::string& reason) {
    std::uint64_t limit = std::min(p.length, bytesAfter(*file, p.offset));
    auto volume = volumeAt(file, p.offset, limit, reason);
    if (volume == nullptr) {
        reason = "partition " + std::to_string(p.number) + " (type " + hex2(p.type) + "): " + reason;
    }
    return volume;
}

std::unique_ptr<Volume> numberedPartition(const std::shared_ptr<ImageFile>& file, unsigned number,
                                          std::string& reason) {
    std::vector<Partition> partitions;
    if (!readPartitions(*file, partitions, reason)) {
        reason += " (so no partition " + std::to_string(number) + ")";
        return nullptr;
    }
    for (const Partition& p : partitions) {
        if (p.number == number) return partitionVolume(file, p, reason);
    }
    std::string present;
    for (const Partition& p : partitions) present += (present.empty() ? "" : ", ") + std::to_string(p.number);
    reason = "no partition " + std::to_string(number) +
             (present.empty() ? " (the partition table is empty)" : " (there are " + present + ")");
    return nullptr;
}

// The first partition that holds a FAT volume: the FAT types first, then any
// other type whose boot sector decodes. The reason names the first candidate's fault.
std::unique_ptr<Volume> firstFatPartition(const std::shared_ptr<ImageFile>& file,
                                          const std::vector<Partition>& partitions,
                                          std::string& reason) {
    std::string firstReason;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Partition& p : partitions) {
            if (isFatType(p.type) != (pass == 0) || p.type == mbr::gptProtective) continue;
            std::string why;
            if (auto volume = partitionVolume(file, p, why)) return volume;
            if (firstReason.empty()) firstReason = why;
        }
    }
    for (const Partition& p : partitions) {
        if (p.type == mbr::gptProtective) {
            reason = "GPT partition table (only MBR partitions are supported)";
            return nullptr;
        }
    }
    reason = firstReason.empty() ? "no partition in the partition table"
                                 : "no FAT partition: " + firstReason;
    return nullptr;
}

// The whole image when sector 0 is a FAT boot sector that begins with a jump (mkfs.fat may
// put a partition table into it too); else the partitions of an MBR; else a boot sector
// that has only the signature.
std::unique_ptr<Volume> automaticVolume(const std::shared_ptr<ImageFile>& file,
                                        std::string& reason) {
    std::vector<std::uint8_t> sector;
    if (!readBootSector(*file, 0, sector, reason)) return nullptr;
    std::string wholeReason;
    auto whole = volumeAt(file, 0, file->size(), wholeReason);
    bool jumps = sector[0] == 0xEB || sector[0] == 0xE9;
    if (whole != nullptr && jumps) return whole;
    std::vector<Partition> partitions;
    std::string tableReason;
    if (readPartitions(*file, partitions, tableReason)) {
        auto volume = firstFatPartition(file, partitions, reason);
        if (volume != nullptr || whole == nullptr) return volume;
    }
    if (whole == nullptr) reason = wholeReason;
    return whole;
}

}  // namespace

std::unique_ptr<Volume> locateVolume(std::shared_ptr<ImageFile> file, const DriveSpec& driveSpec,
                                     std::string& reason) {
    switch (driveSpec.where) {
        case DriveSpec::Where::offset:
            return volumeAt(file, driveSpec.offset, bytesAfter(*file, driveSpec.offset), reason);
        case DriveSpec::Where::partition:
            return numberedPartition(file, driveSpec.partition, reason);
        case DriveSpec::Where::automatic:
            break;
    }
    return automaticVolume(file, reason);
}

}  // namespace stampel::host
