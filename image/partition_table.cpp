#include "image/partition_table.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "base/le.h"
#include "base/number_text.h"
#include "fat/boot_sector.h"
#include "image/el_torito.h"
#include "image/gpt.h"
#include "image/image_source.h"

namespace stampel::host {

namespace {

constexpr std::size_t tableSector = 512;
constexpr unsigned mostLogicalDrives = 128;

struct RawEntry {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool used() const { return type != 0 && count != 0; }
};

RawEntry entryAt(std::span<const std::uint8_t> sector, unsigned index) {
    std::size_t base = mbr::firstEntry + index * mbr::entrySize;
    RawEntry e;
    e.status = load8(sector, base + mbr::status);
    e.type = load8(sector, base + mbr::type);
    e.first = load32(sector, base + mbr::firstSector);
    e.count = load32(sector, base + mbr::sectorCount);
    return e;
}

Partition mbrPartition(unsigned number, const RawEntry& e, std::uint64_t base, std::uint64_t unit) {
    Partition p;
    p.number = number;
    p.type = e.type;
    p.offset = base + std::uint64_t{e.first} * unit;
    p.length = std::uint64_t{e.count} * unit;
    p.typeName = "type " + hexByte(e.type);
    p.preferred = isFatType(e.type);
    return p;
}

bool readTableSector(const ImageSource& image, std::uint64_t offset,
                     std::vector<std::uint8_t>& sector) {
    sector.assign(tableSector, 0);
    if (offset + tableSector > image.size()) return false;
    if (image.readAt(offset, sector) != 0) return false;
    return load16(sector, mbr::signature) == fat::bootSignature;
}

// Follows the chain of extended boot records from the start of the extended partition. Each
// record holds one logical drive (relative to the record) and the link to the next record
// (relative to the extended partition). Loops and records outside the partition end it.
void readLogicalDrives(const ImageSource& image, const RawEntry& extended,
                       std::vector<Partition>& partitions) {
    std::uint64_t unit = image.partitionUnit();
    std::uint64_t extStart = extended.first;
    std::uint64_t extEnd = extStart + extended.count;
    std::set<std::uint64_t> visited;
    std::uint64_t record = extStart;
    unsigned number = 5;
    std::vector<std::uint8_t> sector;
    while (visited.size() < mostLogicalDrives && record >= extStart && record < extEnd &&
           visited.insert(record).second) {
        if (!readTableSector(image, record * unit, sector)) return;
        RawEntry logical = entryAt(sector, 0);
        if (logical.used() && !isExtendedType(logical.type)) {
            partitions.push_back(mbrPartition(number++, logical, record * unit, unit));
        }
        RawEntry link = entryAt(sector, 1);
        if (!link.used() || !isExtendedType(link.type) || link.first == 0) return;
        record = extStart + link.first;
    }
}

}  // namespace

// Sorted by start, a partition overlaps the one before it that reaches furthest.
void markOverlaps(std::vector<Partition>& partitions) {
    std::vector<std::size_t> order(partitions.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return partitions[a].offset < partitions[b].offset; });
    std::size_t furthest = partitions.size();
    for (std::size_t i : order) {
        Partition& p = partitions[i];
        if (p.length == 0) continue;  // past the end or reversed: placed nowhere
        if (furthest != partitions.size()) {
            Partition& q = partitions[furthest];
            if (p.offset < q.offset + q.length) {
                if (p.fault.empty()) p.fault = "overlaps partition " + std::to_string(q.number);
                if (q.fault.empty()) q.fault = "overlaps partition " + std::to_string(p.number);
            }
            if (p.offset + p.length <= q.offset + q.length) continue;
        }
        furthest = i;
    }
}

bool isExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool isFatType(std::uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}

bool looksLikeMbr(std::span<const std::uint8_t> sector, bool entryMayStartAtZero) {
    if (sector.size() < tableSector || load16(sector, mbr::signature) != fat::bootSignature) return false;
    bool anyUsed = false;
    for (unsigned i = 0; i < 4; ++i) {
        RawEntry e = entryAt(sector, i);
        if (e.status != 0x00 && e.status != 0x80) return false;
        if (e.used()) {
            if (e.first == 0 && !entryMayStartAtZero) return false;
            anyUsed = true;
        }
    }
    return anyUsed;
}

PartitionTable readPartitionTable(const ImageSource& image) {
    PartitionTable table;
    std::vector<std::uint8_t> sector;
    // The MBR of a hybrid ISO image commonly has a partition from sector 0 over the ISO 9660
    // file system; anywhere else an entry at sector 0 marks a boot sector, not a table.
    if (!readTableSector(image, 0, sector) || !looksLikeMbr(sector, isIso9660(image))) return table;
    RawEntry entries[4];
    for (unsigned i = 0; i < 4; ++i) entries[i] = entryAt(sector, i);
    for (const RawEntry& e : entries) {
        if (e.used() && e.type == mbr::gptProtective) {
            table.scheme = PartitionTable::Scheme::gpt;
            if (!readGpt(image, table.partitions, table.fault)) table.partitions.clear();
            return table;
        }
    }
    table.scheme = PartitionTable::Scheme::mbr;
    std::uint64_t unit = image.partitionUnit();
    const RawEntry* extended = nullptr;
    for (unsigned i = 0; i < 4; ++i) {
        const RawEntry& e = entries[i];
        if (!e.used()) continue;
        if (isExtendedType(e.type)) {
            if (extended == nullptr) extended = &entries[i];
            continue;
        }
        table.partitions.push_back(mbrPartition(i + 1, e, 0, unit));
    }
    if (extended != nullptr) readLogicalDrives(image, *extended, table.partitions);
    // The partitions of a hybrid ISO image's MBR lie inside its ISO 9660 file system by design.
    if (!isIso9660(image)) markOverlaps(table.partitions);
    return table;
}

}  // namespace stampel::host
