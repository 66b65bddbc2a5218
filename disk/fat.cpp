#include "disk/fat.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "base/checks.h"
#include "base/le.h"
#include "console/output.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "fat/table.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"

namespace stampel {

namespace {

// Where an entry lies: the FAT sector it starts in and its byte offset there.
struct EntryPlace {
    std::uint64_t sector = 0;
    std::uint32_t byte = 0;
    std::uint32_t sectorsSpanned = 1;  // 2 when a FAT12 entry straddles two sectors
};

// What differs between the three FAT types: where an entry lies, how it is decoded, the
// markers it is classified by and how many sectors a lookup reads.
struct FatOps {
    std::uint32_t sectorsPerLookup;
    EntryPlace (*place)(std::uint32_t cluster, std::uint32_t bytesPerSector);
    std::uint32_t (*decode)(std::uint32_t cluster, std::span<const std::uint8_t> table, std::uint32_t byte);
    fat::Markers markers;
};

EntryPlace placeAt(std::uint64_t offset, std::uint32_t bps, std::uint32_t width) {
    EntryPlace place{offset / bps, static_cast<std::uint32_t>(offset % bps), 1};
    if (place.byte + width > bps) place.sectorsSpanned = 2;
    return place;
}

EntryPlace fat12Place(std::uint32_t cluster, std::uint32_t bps) {
    return placeAt(std::uint64_t{cluster} * 3 / 2, bps, 2);
}
EntryPlace fat16Place(std::uint32_t cluster, std::uint32_t bps) { return placeAt(std::uint64_t{cluster} * 2, bps, 2); }
EntryPlace fat32Place(std::uint32_t cluster, std::uint32_t bps) {
    return placeAt(std::uint64_t{cluster} * fat::fat32EntryBytes, bps, fat::fat32EntryBytes);
}

std::uint32_t fat12Decode(std::uint32_t cluster, std::span<const std::uint8_t> table, std::uint32_t byte) {
    std::uint16_t word = load16(table, byte);
    return (cluster & 1) != 0 ? word >> 4 : word & 0x0FFFu;
}

std::uint32_t fat16Decode(std::uint32_t, std::span<const std::uint8_t> table, std::uint32_t byte) {
    return load16(table, byte);
}

// The top 4 bits of a FAT32 entry are reserved: they belong to no cluster number.
std::uint32_t fat32Decode(std::uint32_t, std::span<const std::uint8_t> table, std::uint32_t byte) {
    return load32(table, byte) & fat::fat32EntryMask;
}

constexpr FatOps fat12Ops{2, fat12Place, fat12Decode, fat::fat12Markers};
constexpr FatOps fat16Ops{1, fat16Place, fat16Decode, fat::fat16Markers};
constexpr FatOps fat32Ops{1, fat32Place, fat32Decode, fat::fat32Markers};

const FatOps& ops() {
    switch (driveInfo().fatType) {
        case fat::FatType::fat12: return fat12Ops;
        case fat::FatType::fat32: return fat32Ops;
        case fat::FatType::fat16: break;
    }
    return fat16Ops;
}

void reportEnd(std::string_view text) {
    writeCon("\r\n");
    writeCon(text);
    writeConLine(" - end of directory reached");
}

// The entry's verdict; the report is written by the caller.
enum class Entry { next, endOfChain, unused, reserved, bad, invalid };

Entry classify(std::uint32_t entry) {
    const fat::Markers& m = ops().markers;
    if (entry == fat::freeCluster) return Entry::unused;
    if (entry >= m.reservedFirst && entry < m.bad) return Entry::reserved;
    if (entry == m.bad) return Entry::bad;
    if (entry >= m.endFirst) return Entry::endOfChain;
    if (entry >= fat::firstDataCluster && entry <= highestCluster()) return Entry::next;
    return Entry::invalid;
}

bool verdict(Entry e) {
    switch (e) {
        case Entry::next: return true;
        case Entry::endOfChain: return false;
        case Entry::unused: reportEnd("Next cluster marked as Unused"); return false;
        case Entry::reserved: reportEnd("Next cluster marked as Reserved"); return false;
        case Entry::bad: reportEnd("Next cluster marked as Bad"); return false;
        case Entry::invalid: break;
    }
    reportEnd("Next cluster number invalid");
    return false;
}

}  // namespace

void readFatSectors(std::uint32_t relative) {
    DriveInfo& d = driveInfo();
    std::uint32_t wanted = ops().sectorsPerLookup;
    std::uint32_t bps = bytesPerSector();
    if (d.fatBuffer.empty()) d.fatBuffer.assign(wanted * bps, 0);
    // The last sector of a FAT12 table has no second sector after it that belongs to the table.
    std::uint32_t left = sectorsPerFat() > relative ? sectorsPerFat() - relative : 0;
    auto count = static_cast<std::uint16_t>(std::min(wanted, left));
    std::uint32_t sector = checkedAdd(fatInUseSector(), relative);
    if (count == 0 || !readSectors(sector, count, d.fatBuffer.data())) {
        writeConLine("Error reading File Allocation Table (FAT) sector " + std::to_string(sector));
        haltProgram(exitcode::diskFailure);
    }
}

bool nextCluster(std::uint32_t& cluster) {
    if (cluster > highestCluster()) return verdict(Entry::invalid);
    const FatOps& o = ops();
    EntryPlace place = o.place(cluster, bytesPerSector());
    // A highest cluster number that the table is too short for: the entry is not in the FAT,
    // and the sectors after it are no part of the table.
    if (place.sector + place.sectorsSpanned > sectorsPerFat()) return verdict(Entry::invalid);
    readFatSectors(static_cast<std::uint32_t>(place.sector));
    cluster = o.decode(cluster, driveInfo().fatBuffer, place.byte);
    return verdict(classify(cluster));
}

}  // namespace stampel
