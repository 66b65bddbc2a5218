#include "image/boot_sector.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "base/bits.h"
#include "base/le.h"
#include "base/number_text.h"
#include "fat/table.h"

namespace stampel::host {

namespace {

using fat::firstDataCluster;
using fat::highestFat12Cluster;
using fat::largestFat16ClusterCount;
using fat::largestFat32ClusterCount;
using fat::smallestFat32ClusterCount;

bool fail(std::string& reason, const std::string& why) {
    reason = "not a FAT12, FAT16 or FAT32 volume: " + why;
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

std::uint16_t sectorOrNone(std::uint16_t sector) { return sector == 0 ? extdpb::noSector : sector; }

bool readFat32Fields(std::span<const std::uint8_t> s, VolumeGeometry& g, std::string& reason) {
    if (g.rootEntries != 0) {
        return fail(reason, "root directory entries " + std::to_string(g.rootEntries) +
                                " in a FAT32 boot sector (0 expected)");
    }
    g.sectorsPerFat = load32(s, bpb::sectorsPerFat32);
    if (g.sectorsPerFat == 0) return fail(reason, "sectors per FAT 0");
    std::uint16_t version = load16(s, bpb::fsVersion);
    if (version != 0) {
        return fail(reason, "FAT32 version " + std::to_string(version >> 8) + "." +
                                std::to_string(version & 0xFF) + " (0.0 expected)");
    }
    g.fatFlags = load16(s, bpb::extFlags);
    std::uint32_t active = g.fatFlags & extflags::activeFatMask;
    if ((g.fatFlags & extflags::mirroringOff) != 0 && active >= g.fatCount) {
        return fail(reason, "active FAT " + std::to_string(active) + " of " +
                                std::to_string(g.fatCount) + " FATs (numbered from 0)");
    }
    g.rootCluster = load32(s, bpb::rootCluster);
    g.fsInfoSector = sectorOrNone(load16(s, bpb::fsInfoSector));
    g.backupBootSector = sectorOrNone(load16(s, bpb::backupBootSector));
    return true;
}

bool readFields(std::span<const std::uint8_t> s, VolumeGeometry& g, std::string& reason) {
    std::uint8_t jump = load8(s, bpb::jump);
    bool hasSignature = load16(s, bpb::signature) == fat::bootSignature;
    if (jump != 0xEB && jump != 0xE9 && !hasSignature) {
        return fail(reason, "no boot sector (no jump instruction, no 55AA signature)");
    }
    if (otherFileSystem(s, reason)) return false;
    g.bytesPerSector = load16(s, bpb::bytesPerSector);
    if (g.bytesPerSector < 512 || g.bytesPerSector > 4096 || !isPowerOfTwo(g.bytesPerSector)) {
        return fail(reason, "bytes per sector " + std::to_string(g.bytesPerSector) +
                                " (512, 1024, 2048 or 4096 expected)");
    }
    g.sectorsPerCluster = load8(s, bpb::sectorsPerCluster);
    if (!isPowerOfTwo(g.sectorsPerCluster)) {
        return fail(reason, "sectors per cluster " + std::to_string(g.sectorsPerCluster) +
                                " (a power of two expected)");
    }
    g.reservedSectors = load16(s, bpb::reservedSectors);
    if (g.reservedSectors == 0) return fail(reason, "reserved sectors 0 (at least 1 expected)");
    g.fatCount = load8(s, bpb::fatCount);
    if (g.fatCount == 0) return fail(reason, "number of FATs 0");
    g.rootEntries = load16(s, bpb::rootEntries);
    g.sectorsPerFat = load16(s, bpb::sectorsPerFat);
    // A 16-bit sectors-per-FAT field of 0 marks the FAT32 form of the block.
    if (g.sectorsPerFat == 0) g.fatType = fat::FatType::fat32;
    if (g.isFat32() ? !readFat32Fields(s, g, reason) : g.rootEntries == 0) {
        return g.isFat32() ? false : fail(reason, "root directory entries 0");
    }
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

// The FAT type by the count of clusters, as DOS decides it; the FAT32 form of the boot sector
// must come with a FAT32 count and the other forms with a FAT12 or FAT16 one.
bool checkClusterCount(VolumeGeometry& g, std::string& reason) {
    std::string count = std::to_string(g.clusterCount) + " clusters";
    if (g.isFat32() && g.clusterCount < smallestFat32ClusterCount) {
        return fail(reason, count + " is too few for FAT32 (" +
                                std::to_string(smallestFat32ClusterCount) + " or more expected)");
    }
    if (g.isFat32() && g.clusterCount > largestFat32ClusterCount) {
        return fail(reason, count + " is too many for FAT32");
    }
    if (!g.isFat32() && g.clusterCount > largestFat16ClusterCount) {
        return fail(reason, count + " is too many for FAT16");
    }
    if (!g.isFat32()) g.fatType = fat::fatTypeFor(g.clusterCount + 1);
    return true;
}

// The table must hold an entry for every cluster.
bool checkFatSize(const VolumeGeometry& g, std::string& reason) {
    std::uint64_t fatBytes = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector;
    std::uint64_t needed = fat::tableBytes(fat::fatOps(g.fatType), g.clusterCount + 1);
    if (fatBytes < needed) {
        return fail(reason, "sectors per FAT " + std::to_string(g.sectorsPerFat) +
                                " too small for " + std::to_string(g.clusterCount) + " clusters");
    }
    return true;
}

bool checkRootCluster(const VolumeGeometry& g, std::string& reason) {
    std::uint32_t highest = g.clusterCount + 1;
    if (g.rootCluster >= firstDataCluster && g.rootCluster <= highest) return true;
    return fail(reason, "root directory cluster " + std::to_string(g.rootCluster) + " (2 to " +
                            std::to_string(highest) + " expected)");
}

bool deriveLayout(VolumeGeometry& g, std::string& reason) {
    std::uint32_t bps = g.bytesPerSector;
    std::uint64_t fatsEnd = g.reservedSectors + std::uint64_t{g.fatCount} * g.sectorsPerFat;
    std::uint64_t rootSectors = (std::uint32_t{g.rootEntries} * 32 + bps - 1) / bps;
    if (fatsEnd + rootSectors >= g.totalSectors) {
        return fail(reason, "total sectors " + std::to_string(g.totalSectors) +
                                " leave no data area");
    }
    g.firstRootSector = static_cast<std::uint32_t>(fatsEnd);
    g.rootSectors = static_cast<std::uint32_t>(rootSectors);
    g.firstDataSector = g.firstRootSector + g.rootSectors;
    // The classic parameter block holds the first data sector in 16 bits; the extended one in 32.
    if (!g.isFat32() && g.firstDataSector > 0xFFFF) {
        return fail(reason, "data area starts beyond sector 65535");
    }
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (g.clusterCount == 0) return fail(reason, "no data clusters");
    if (!checkClusterCount(g, reason) || !checkFatSize(g, reason)) return false;
    return !g.isFat32() || checkRootCluster(g, reason);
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

fat::VolumeLayout volumeLayout(const VolumeGeometry& g) {
    fat::VolumeLayout layout;
    layout.type = g.fatType;
    layout.bytesPerSector = g.bytesPerSector;
    layout.sectorsPerCluster = g.sectorsPerCluster;
    layout.firstFatSector = g.reservedSectors;
    layout.sectorsPerFat = g.sectorsPerFat;
    layout.fatFlags = g.isFat32() ? g.fatFlags : 0;
    layout.firstRootSector = g.firstRootSector;
    layout.rootEntries = g.rootEntries;
    layout.firstDataSector = g.firstDataSector;
    layout.highestCluster = g.clusterCount + 1;
    layout.rootCluster = g.isFat32() ? g.rootCluster : 0;
    return layout;
}

namespace {

// A figure in a 16-bit field of the block, or 0 where it does not fit (the FAT32 figures that
// only the extended block can carry).
std::uint16_t word16(std::uint32_t value) { return value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0; }

// The fields that stand at the same offsets in every layout of the block.
void fillSharedFields(std::span<std::uint8_t> b, const VolumeGeometry& g, std::uint8_t drive0) {
    store8(b, dpb::driveNumber, drive0);
    store8(b, dpb::unitNumber, drive0);
    store16(b, dpb::bytesPerSector, g.bytesPerSector);
    store8(b, dpb::highestSectorInCluster, static_cast<std::uint8_t>(g.sectorsPerCluster - 1));
    store8(b, dpb::clusterShift, static_cast<std::uint8_t>(std::countr_zero(g.sectorsPerCluster)));
    store16(b, dpb::firstFatSector, g.reservedSectors);
    store8(b, dpb::fatCount, g.fatCount);
    store16(b, dpb::rootEntries, g.rootEntries);
}

// The fields of the DOS 4 and later block, which the extended block repeats.
void fillDos4Fields(std::span<std::uint8_t> b, const VolumeGeometry& g, std::uint8_t drive0) {
    fillSharedFields(b, g, drive0);
    store16(b, dpb::firstDataSector, word16(g.firstDataSector));
    store16(b, dpb::highestCluster, word16(g.clusterCount + 1));
    store16(b, dpb::sectorsPerFat, word16(g.sectorsPerFat));
    store16(b, dpb::firstRootSectorDos4, g.isFat32() ? 0 : word16(g.firstRootSector));
    store8(b, dpb::mediaDos4, g.media);
}

}  // namespace

std::array<std::uint8_t, dpb::size> buildParameterBlock(const VolumeGeometry& g,
                                                         std::uint8_t drive0,
                                                         std::uint8_t dosMajor) {
    std::array<std::uint8_t, dpb::size> block{};
    std::span<std::uint8_t> b(block);
    if (dosMajor >= 4) {
        fillDos4Fields(b, g, drive0);
        return block;
    }
    fillSharedFields(b, g, drive0);
    store16(b, dpb::firstDataSector, static_cast<std::uint16_t>(g.firstDataSector));
    store16(b, dpb::highestCluster, static_cast<std::uint16_t>(g.clusterCount + 1));
    store8(b, dpb::sectorsPerFat, static_cast<std::uint8_t>(std::min<std::uint32_t>(g.sectorsPerFat, 255)));
    store16(b, dpb::firstRootSectorDos3, static_cast<std::uint16_t>(g.firstRootSector));
    store8(b, dpb::mediaDos3, g.media);
    return block;
}

std::array<std::uint8_t, extdpb::bufferSize> buildExtendedParameterBlock(const VolumeGeometry& g,
                                                                          std::uint8_t drive0) {
    std::array<std::uint8_t, extdpb::bufferSize> buffer{};
    store16(buffer, extdpb::lengthWord, static_cast<std::uint16_t>(extdpb::blockSize));
    std::span<std::uint8_t> b = std::span(buffer).subspan(extdpb::blockStart, extdpb::blockSize);
    fillDos4Fields(b, g, drive0);
    store16(b, extdpb::fatFlags, g.fatFlags);
    store16(b, extdpb::fsInfoSector, g.isFat32() ? g.fsInfoSector : extdpb::noSector);
    store16(b, extdpb::backupBootSector, g.isFat32() ? g.backupBootSector : extdpb::noSector);
    store32(b, extdpb::firstDataSector, g.firstDataSector);
    store32(b, extdpb::highestCluster, g.clusterCount + 1);
    store32(b, extdpb::sectorsPerFat, g.sectorsPerFat);
    store32(b, extdpb::rootCluster, g.rootCluster);
    return buffer;
}

}  // namespace stampel::host
