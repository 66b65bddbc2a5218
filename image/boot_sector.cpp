#include "image/boot_sector.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "base/le.h"
#include "base/number_text.h"

#include "fat/table.h"

namespace stampel::host {

namespace {

constexpr std::uint32_t largestFat16ClusterCount = 65524;

bool fail(std::string& reason, const std::string& why) {
    reason = "not a FAT12 or FAT16 volume: " + why;
    return false;
}

// Whether the text field at offset holds text (blank padded as stored).
bool fieldHolds(std::span<const std::uint8_t> s, std::size_t offset, std::string_view text) {
    return std::equal(text.begin(), text.end(), s.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool oemNameIs(std::span<const std::uint8_t> s, std::string_view name) {
    return fieldHolds(s, bpb::oemName, name);
}

// Other file systems that share the boot sector's frame, named rather than picked apart.
bool otherFileSystem(std::span<const std::uint8_t> s, std::string& reason) {
    if (oemNameIs(s, "EXFAT   ")) {
        fail(reason, "exFAT file system (not supported)");
        return true;
    }
    if (oemNameIs(s, "NTFS    ")) {
        fail(reason, "NTFS file system (not supported)");
        return true;
    }
    return false;
}

// Media descriptors that DOS knows: F0h and F8h to FFh.
bool validMedia(std::uint8_t media) { return media == 0xF0 || media >= 0xF8; }

bool readFields(std::span<const std::uint8_t> s, VolumeGeometry& g, std::string& reason) {
    std::uint8_t jump = load8(s, bpb::jump);
    bool hasSignature = load16(s, bpb::signature) == fat::bootSignature;
    if (jump != 0xEB && jump != 0xE9 && !hasSignature) {
        return fail(reason, "no boot sector (no jump instruction, no 55AA signature)");
    }
    if (otherFileSystem(s, reason)) return false;
    g.bytesPerSector = load16(s, bpb::bytesPerSector);
    if (g.bytesPerSector < 512 || g.bytesPerSector > 4096 || !std::has_single_bit(g.bytesPerSector)) {
        return fail(reason, "bytes per sector " + std::to_string(g.bytesPerSector) +
                                " (512, 1024, 2048 or 4096 expected)");
    }
    g.sectorsPerCluster = load8(s, bpb::sectorsPerCluster);
    if (g.sectorsPerCluster == 0 || !std::has_single_bit(g.sectorsPerCluster)) {
        return fail(reason, "sectors per cluster " + std::to_string(g.sectorsPerCluster) +
                                " (a power of two expected)");
    }
    g.reservedSectors = load16(s, bpb::reservedSectors);
    if (g.reservedSectors == 0) return fail(reason, "reserved sectors 0 (at least 1 expected)");
    g.fatCount = load8(s, bpb::fatCount);
    if (g.fatCount == 0) return fail(reason, "number of FATs 0");
    g.rootEntries = load16(s, bpb::rootEntries);
    g.sectorsPerFat = load16(s, bpb::sectorsPerFat);
    if (g.sectorsPerFat == 0) {
        return fail(reason, "16-bit sectors-per-FAT field is 0 (FAT32 is not supported)");
    }
    if (g.rootEntries == 0) return fail(reason, "root directory entries 0");
    std::uint16_t total16 = load16(s, bpb::totalSectors16);
    g.totalSectors = total16 != 0 ? total16 : load32(s, bpb::totalSectors32);
    if (g.totalSectors == 0) return fail(reason, "total sectors 0");
    g.media = load8(s, bpb::media);
    if (!validMedia(g.media)) {
        return fail(reason, "media descriptor " + hexByte(g.media) + " (F0h or F8h-FFh expected)");
    }
    g.labelledFat16 = load8(s, bpb::extendedSignature) == bpb::extendedSignatureValue &&
                      fieldHolds(s, bpb::fileSystemType, "FAT16   ");
    return true;
}

bool deriveLayout(VolumeGeometry& g, std::string& reason) {
    std::uint32_t bps = g.bytesPerSector;
    g.firstRootSector = g.reservedSectors + std::uint32_t{g.fatCount} * g.sectorsPerFat;
    g.rootSectors = (std::uint32_t{g.rootEntries} * 32 + bps - 1) / bps;
    g.firstDataSector = g.firstRootSector + g.rootSectors;
    if (g.firstDataSector >= g.totalSectors) {
        return fail(reason, "total sectors " + std::to_string(g.totalSectors) +
                                " leave no data area");
    }
    if (g.firstDataSector > 0xFFFF) {
        return fail(reason, "data area starts beyond sector 65535");
    }
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (g.clusterCount == 0) return fail(reason, "no data clusters");
    if (g.clusterCount > largestFat16ClusterCount) {
        return fail(reason, std::to_string(g.clusterCount) +
                                " clusters is too many for FAT16 (FAT32 is not supported)");
    }
    g.fatType = fat::fatTypeFor(g.clusterCount + 1);
    // The table must hold an entry for every cluster.
    std::uint64_t fatBytes = std::uint64_t{g.sectorsPerFat} * bps;
    std::uint64_t needed = g.fatType == fat::FatType::fat12 ? ((std::uint64_t{g.clusterCount} + 2) * 3 + 1) / 2
                                   : (std::uint64_t{g.clusterCount} + 2) * 2;
    if (fatBytes < needed) {
        return fail(reason, "sectors per FAT " + std::to_string(g.sectorsPerFat) +
                                " too small for " + std::to_string(g.clusterCount) + " clusters");
    }
    return true;
}

}  // namespace

bool decodeBootSector(std::span<const std::uint8_t> sector, VolumeGeometry& geometry,
                      std::string& reason) {
    if (sector.size() < 512) return fail(reason, "boot sector shorter than 512 bytes");
    VolumeGeometry g;
    if (!readFields(sector, g, reason) || !deriveLayout(g, reason)) return false;
    geometry = g;
    return true;
}

std::array<std::uint8_t, dpb::size> buildParameterBlock(const VolumeGeometry& g,
                                                         std::uint8_t drive0,
                                                         std::uint8_t dosMajor) {
    std::array<std::uint8_t, dpb::size> block{};
    std::span<std::uint8_t> b(block);
    store8(b, dpb::driveNumber, drive0);
    store8(b, dpb::unitNumber, drive0);
    store16(b, dpb::bytesPerSector, g.bytesPerSector);
    store8(b, dpb::highestSectorInCluster, static_cast<std::uint8_t>(g.sectorsPerCluster - 1));
    store8(b, dpb::clusterShift, static_cast<std::uint8_t>(std::countr_zero(g.sectorsPerCluster)));
    store16(b, dpb::firstFatSector, g.reservedSectors);
    store8(b, dpb::fatCount, g.fatCount);
    store16(b, dpb::rootEntries, g.rootEntries);
    store16(b, dpb::firstDataSector, static_cast<std::uint16_t>(g.firstDataSector));
    store16(b, dpb::highestCluster, static_cast<std::uint16_t>(g.clusterCount + 1));
    if (dosMajor < 4) {
        store8(b, dpb::sectorsPerFat, static_cast<std::uint8_t>(std::min<std::uint16_t>(g.sectorsPerFat, 255)));
        store16(b, dpb::firstRootSectorDos3, static_cast<std::uint16_t>(g.firstRootSector));
        store8(b, dpb::mediaDos3, g.media);
    } else {
        store16(b, dpb::sectorsPerFat, g.sectorsPerFat);
        store16(b, dpb::firstRootSectorDos4, static_cast<std::uint16_t>(g.firstRootSector));
        store8(b, dpb::mediaDos4, g.media);
    }
    return block;
}

}  // namespace stampel::host
