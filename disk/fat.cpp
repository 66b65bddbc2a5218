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
    std::uint64_t sector = 0;          // counted from the first sector of the FAT in use
    std::uint32_t byte = 0;
    std::uint32_t sectorsSpanned = 1;  // 2 when a FAT12 entry straddles two sectors
};

const fat::FatOps& ops() { return fat::fatOps(driveInfo().fatType); }

EntryPlace placeOf(std::uint32_t cluster) {
    std::uint32_t bps = bytesPerSector();
    std::uint64_t offset = ops().entryOffset(cluster);
    EntryPlace place{offset / bps, static_cast<std::uint32_t>(offset % bps), 1};
    if (place.byte + ops().entryBytes > bps) place.sectorsSpanned = 2;
    return place;
}

void reportEnd(std::string_view text) {
    writeCon("\r\n");
    writeCon(text);
    writeConLine(" - end of directory reached");
}

// The entry's verdict; the report is written by the caller.
enum class Entry { next, endOfChain, unused, reserved, bad, invalid };

Entry classify(std::uint32_t entry) {
    const fat::Markers& markers = ops().markers;
    if (entry == fat::freeCluster) return Entry::unused;
    if (entry >= markers.reservedFirst && entry < markers.bad) return Entry::reserved;
    if (entry == markers.bad) return Entry::bad;
    if (entry >= markers.endFirst) return Entry::endOfChain;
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

std::uint32_t decode(std::uint32_t cluster, const EntryPlace& place) {
    return ops().entryAt(driveInfo().fatBuffer, place.byte, cluster);
}

}  // namespace

void readFatSectors(std::uint32_t relative) {
    DriveInfo& d = driveInfo();
    std::uint32_t wanted = d.fatType == fat::FatType::fat12 ? 2 : 1;
    std::uint32_t bps = bytesPerSector();
    if (d.fatBuffer.empty()) d.fatBuffer.assign(wanted * bps, 0);
    // The last sector of a FAT12 table has no second sector after it that belongs to the table.
    std::uint32_t left = sectorsPerFat() > relative ? sectorsPerFat() - relative : 0;
    auto count = static_cast<std::uint16_t>(std::min(wanted, left));
    std::uint32_t sector = checkedAdd(driveLayout().fatInUseSector(), relative);
    if (count == 0 || !readSectors(sector, count, d.fatBuffer.data())) {
        writeConLine("Error reading File Allocation Table (FAT) sector " + std::to_string(sector));
        haltProgram(exitcode::diskFailure);
    }
}

bool nextCluster(std::uint32_t& cluster) {
    if (cluster > highestCluster()) return verdict(Entry::invalid);
    EntryPlace place = placeOf(cluster);
    // A highest cluster number that the table is too short for: the entry is not in the FAT,
    // and the sectors after it are no part of the table.
    if (place.sector + place.sectorsSpanned > sectorsPerFat()) return verdict(Entry::invalid);
    readFatSectors(static_cast<std::uint32_t>(place.sector));
    cluster = decode(cluster, place);
    return verdict(classify(cluster));
}

}  // namespace stampel
