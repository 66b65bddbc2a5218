#include "image/gpt.h"

#include <algorithm>
#include <array>

#include "base/bits.h"
#include "base/le.h"
#include "image/crc32.h"
#include "image/image_source.h"

namespace stampel::host {

namespace {

// The entry array is read and checked in pieces of this many bytes (a power of two, so that
// every entry's fields lie inside one piece).
constexpr std::size_t arrayPieceBytes = 64 * 1024;

bool hasSignature(std::span<const std::uint8_t> sector) {
    return sector.size() >= gpt::signatureText.size() &&
           std::equal(gpt::signatureText.begin(), gpt::signatureText.end(), sector.begin());
}

std::string lbaText(std::uint64_t lba) { return "LBA " + std::to_string(lba); }

// Reads the logical sector lba; false when it lies past the image's end or cannot be read.
bool readLba(const ImageSource& image, std::uint32_t unit, std::uint64_t lba,
             std::vector<std::uint8_t>& sector) {
    sector.assign(unit, 0);
    if (lba >= image.size() / unit) return false;
    return image.readAt(lba * unit, sector) == 0;
}

// The logical sector size of the disk: the device's own, else the first size at which a GPT
// header signature stands at LBA 1 or the last LBA; the device's (512 for a file) when none.
std::uint32_t sectorUnit(const ImageSource& image) {
    std::vector<std::uint32_t> units{image.partitionUnit()};
    if (!image.blockDevice()) {
        for (std::uint32_t u : {gpt::smallSectorBytes, gpt::largeSectorBytes}) {
            if (u != units.front()) units.push_back(u);
        }
    }
    std::vector<std::uint8_t> sector;
    for (std::uint32_t unit : units) {
        std::uint64_t lastLba = image.size() / unit;
        if (lastLba == 0) continue;
        if ((readLba(image, unit, gpt::primaryHeaderLba, sector) && hasSignature(sector)) ||
            (readLba(image, unit, lastLba - 1, sector) && hasSignature(sector))) {
            return unit;
        }
    }
    return units.front();
}

// The partition of a used entry on a disk of lbas logical sectors.
Partition entryPartition(std::span<const std::uint8_t> entry, unsigned number, std::uint32_t unit,
                         std::uint64_t lbas) {
    Partition p;
    p.number = number;
    auto guid = entry.subspan(gpt::typeGuid, gpt::guidBytes);
    p.preferred = std::equal(guid.begin(), guid.end(), gpt::espTypeGuid.begin());
    p.typeName = p.preferred ? "EFI system partition" : "type " + guidText(guid);
    std::uint64_t first = load64(entry, gpt::firstLba);
    std::uint64_t last = load64(entry, gpt::lastLba);
    if (last < first) {
        p.fault = "ends at " + lbaText(last) + " before it starts at " + lbaText(first);
    } else if (last >= lbas) {
        p.fault = "reaches past the end of the image (to " + lbaText(last) + ", the image ends at " +
                  lbaText(lbas - 1) + ")";
    } else {
        p.offset = first * unit;
        p.length = (last - first + 1) * unit;
    }
    return p;
}

bool unusedEntry(std::span<const std::uint8_t> entry) {
    auto guid = entry.subspan(gpt::typeGuid, gpt::guidBytes);
    return std::all_of(guid.begin(), guid.end(), [](std::uint8_t b) { return b == 0; });
}

// Reads the header's entry array, checks its CRC-32 and lists its used entries.
bool readEntries(const ImageSource& image, std::uint32_t unit, const GptHeader& header,
                 std::vector<Partition>& partitions, std::string& reason) {
    std::uint64_t arrayBytes = std::uint64_t{header.entryCount} * header.entrySize;
    std::uint64_t lbas = image.size() / unit;
    if (header.entryArrayLba >= lbas || arrayBytes > (lbas - header.entryArrayLba) * unit) {
        reason = "partition entry array (" + lbaText(header.entryArrayLba) + ", " +
                 std::to_string(arrayBytes) + " bytes) reaches past the end of the image";
        return false;
    }
    partitions.clear();
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> piece;
    for (std::uint64_t done = 0; done < arrayBytes;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(arrayPieceBytes, arrayBytes - done));
        piece.resize(n);
        if (image.readAt(header.entryArrayLba * unit + done, piece) != 0) {
            reason = "cannot read the partition entry array at " + lbaText(header.entryArrayLba);
            return false;
        }
        crc = crc32(piece, crc);
        for (std::uint64_t at = (done + header.entrySize - 1) / header.entrySize * header.entrySize;
             at < done + n; at += header.entrySize) {
            auto entry = std::span<const std::uint8_t>(piece).subspan(at - done);
            if (unusedEntry(entry)) continue;
            partitions.push_back(
                entryPartition(entry, static_cast<unsigned>(at / header.entrySize) + 1, unit, lbas));
        }
        done += n;
    }
    if (crc != header.entryArrayCrc32) {
        reason = "partition entry array CRC32 does not match";
        return false;
    }
    return true;
}

// Reads the header at lba and its entry array; false with the reason when either is damaged.
bool readTableAt(const ImageSource& image, std::uint32_t unit, std::uint64_t lba,
                 GptHeader& header, std::vector<Partition>& partitions, std::string& reason) {
    std::vector<std::uint8_t> sector;
    if (!readLba(image, unit, lba, sector)) {
        reason = "cannot be read";
        return false;
    }
    return decodeGptHeader(sector, lba, header, reason) &&
           readEntries(image, unit, header, partitions, reason);
}

void markOutsideUsable(std::vector<Partition>& partitions, const GptHeader& header, std::uint32_t unit) {
    for (Partition& p : partitions) {
        if (!p.fault.empty()) continue;
        std::uint64_t first = p.offset / unit;
        std::uint64_t last = (p.offset + p.length) / unit - 1;
        if (first < header.firstUsableLba || last > header.lastUsableLba) {
            p.fault = "lies outside the table's usable area, " + lbaText(header.firstUsableLba) +
                      " to " + std::to_string(header.lastUsableLba);
        }
    }
}

}  // namespace

bool decodeGptHeader(std::span<const std::uint8_t> sector, std::uint64_t lba, GptHeader& header,
                     std::string& reason) {
    if (!hasSignature(sector)) {
        reason = "no \"EFI PART\" signature";
        return false;
    }
    GptHeader h;
    h.headerSize = load32(sector, gpt::headerSize);
    if (h.headerSize < gpt::smallestHeaderBytes || h.headerSize > sector.size()) {
        reason = "header size " + std::to_string(h.headerSize) + " bytes (" +
                 std::to_string(gpt::smallestHeaderBytes) + " to " + std::to_string(sector.size()) +
                 " expected)";
        return false;
    }
    std::vector<std::uint8_t> covered(sector.begin(), sector.begin() + h.headerSize);
    store32(covered, gpt::headerCrc32, 0);
    if (crc32(covered) != load32(sector, gpt::headerCrc32)) {
        reason = "header CRC32 does not match";
        return false;
    }
    h.myLba = load64(sector, gpt::myLba);
    h.firstUsableLba = load64(sector, gpt::firstUsableLba);
    h.lastUsableLba = load64(sector, gpt::lastUsableLba);
    h.entryArrayLba = load64(sector, gpt::entryArrayLba);
    h.entryCount = load32(sector, gpt::entryCount);
    h.entrySize = load32(sector, gpt::entrySize);
    h.entryArrayCrc32 = load32(sector, gpt::entryArrayCrc32);
    if (h.myLba != lba) {
        reason = "header names " + lbaText(h.myLba) + " as its own";
        return false;
    }
    if (h.entrySize % gpt::smallestEntryBytes != 0 || !isPowerOfTwo(h.entrySize / gpt::smallestEntryBytes)) {
        reason = "partition entry size " + std::to_string(h.entrySize) +
                 " bytes (128 times a power of two expected)";
        return false;
    }
    if (h.firstUsableLba > h.lastUsableLba) {
        reason = "first usable " + lbaText(h.firstUsableLba) + " after the last usable " +
                 lbaText(h.lastUsableLba);
        return false;
    }
    header = h;
    return true;
}

std::string guidText(std::span<const std::uint8_t> guid) {
    // The first three fields are stored little-endian, the last two as they are written.
    static constexpr int order[gpt::guidBytes] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < gpt::guidBytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::uint8_t b = guid[static_cast<std::size_t>(order[i])];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool readGpt(const ImageSource& image, std::vector<Partition>& partitions, std::string& reason) {
    std::uint32_t unit = sectorUnit(image);
    std::uint64_t lbas = image.size() / unit;
    GptHeader header;
    std::string primaryFault;
    std::string backupFault;
    bool ok = readTableAt(image, unit, gpt::primaryHeaderLba, header, partitions, primaryFault);
    if (!ok) {
        ok = lbas > gpt::primaryHeaderLba + 1 &&
             readTableAt(image, unit, lbas - 1, header, partitions, backupFault);
        if (backupFault.empty()) backupFault = "missing";
    }
    if (!ok) {
        reason = "GPT partition table: primary header (" + lbaText(gpt::primaryHeaderLba) + "): " +
                 primaryFault + "; backup header (" + lbaText(lbas == 0 ? 0 : lbas - 1) + "): " +
                 backupFault;
        partitions.clear();
        return false;
    }
    markOutsideUsable(partitions, header, unit);
    markOverlaps(partitions);
    return true;
}

}  // namespace stampel::host
