#include "ls/directory.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/le.h"
#include "fat/long_name.h"
#include "fat/table.h"

namespace stampel::host::ls {

namespace {

using entry::deletedMarker;
using entry::endMarker;
using entry::escapedE5;
using fat::longName::lastPieceFlag;
using fat::longName::orderMask;
using fat::longName::unitOffsets;
using fat::longName::unitsPerPiece;
constexpr std::uint8_t maxPieces = 20;  // 255 characters

std::uint8_t shortNameChecksum(std::span<const std::uint8_t> entry) {
    return fat::longName::shortNameChecksum(entry.subspan(entry::name, entry::nameLength));
}

std::string utf16ToUtf8(const std::vector<char16_t>& units) {
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        char32_t u = units[i];
        bool high = u >= 0xD800 && u < 0xDC00;
        bool low = u >= 0xDC00 && u < 0xE000;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
            ++i;
        } else if (high || low) {
            u = replacement;
        }
        if (u < 0x20 || u == 0x7F) {
            // A control character shows as its code page 437 picture, never reaches a terminal.
            out += cp437Glyph(static_cast<std::uint8_t>(u));
            continue;
        }
        if (u >= 0x80 && u < 0xA0) u = replacement;  // C1 controls
        appendUtf8(out, u);
    }
    return out;
}

ListedEntry decodeShortEntry(std::span<const std::uint8_t> e) {
    ListedEntry entry;
    std::copy_n(e.begin() + entry::name, entry::nameLength, entry.name.begin());
    if (entry.name[0] == escapedE5) entry.name[0] = deletedMarker;
    entry.attributes = load8(e, entry::attribute);
    entry.time = load16(e, entry::time);
    entry.date = load16(e, entry::date);
    entry.creationHundredths = load8(e, entry::creationHundredths);
    entry.creationTime = load16(e, entry::creationTime);
    entry.creationDate = load16(e, entry::creationDate);
    entry.accessDate = load16(e, entry::accessDate);
    entry.firstCluster = load16(e, entry::firstCluster);
    entry.firstClusterHigh = load16(e, entry::firstClusterHigh);
    entry.size = load32(e, entry::fileSize);
    return entry;
}

}  // namespace

void EntryDecoder::takeLongNamePiece(std::span<const std::uint8_t> e) {
    std::uint8_t order = load8(e, fat::longName::order);
    std::uint8_t number = order & orderMask;
    if ((order & lastPieceFlag) != 0) {
        // The piece with the flag comes first on disk and carries the highest number.
        if (number == 0 || number > maxPieces) {
            expected = 0;
            units.clear();
            return;
        }
        units.assign(std::size_t{number} * unitsPerPiece, char16_t{0xFFFF});
        expected = number;
        checksum = load8(e, fat::longName::checksum);
    }
    if (expected == 0 || number != expected || load8(e, fat::longName::checksum) != checksum) {
        expected = 0;
        units.clear();
        return;
    }
    std::size_t base = std::size_t{number - 1u} * unitsPerPiece;
    for (std::size_t i = 0; i < unitsPerPiece; ++i) {
        units[base + i] = static_cast<char16_t>(load16(e, unitOffsets[i]));
    }
    --expected;
}

std::string EntryDecoder::completedLongName(std::span<const std::uint8_t> shortEntry) {
    std::string name;
    if (expected == 0 && !units.empty() && checksum == shortNameChecksum(shortEntry)) {
        name = utf16ToUtf8(units);
    }
    units.clear();
    expected = 0;
    return name;
}

bool EntryDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<ListedEntry>& out) {
    for (std::size_t at = 0; at + entry::size <= bytes.size(); at += entry::size) {
        auto e = bytes.subspan(at, entry::size);
        std::uint8_t first = load8(e, entry::name);
        if (first == endMarker) return false;
        if (first == deletedMarker) {
            units.clear();
            expected = 0;
            continue;
        }
        if ((load8(e, entry::attribute) & entry::longNameMask) == entry::longNameMask) {
            takeLongNamePiece(e);
            continue;
        }
        ListedEntry entry = decodeShortEntry(e);
        entry.longName = completedLongName(e);
        out.push_back(std::move(entry));
    }
    return true;
}

namespace {

fat::TableLayout tableLayout(const ListGeometry& g) {
    return fat::TableLayout{g.fatType, g.bytesPerSector, g.firstFatSector, g.sectorsPerFat,
                            g.highestCluster};
}

}  // namespace

DirectoryReader::DirectoryReader(SectorSource& source, const ListGeometry& geometry)
    : source(source), geo(geometry), chains(source, tableLayout(geometry)) {}

bool DirectoryReader::readSectors(std::uint32_t first, std::uint32_t count,
                                  std::vector<std::uint8_t>& out, std::string& failure) {
    return fat::readSectors(source, geo.bytesPerSector, first, count, out, failure);
}

DirectoryContents DirectoryReader::readRoot() {
    if (geo.fatType == fat::FatType::fat32) return readSubdirectory(geo.rootCluster);
    DirectoryContents contents;
    std::uint32_t sectors = geo.firstDataSector - geo.firstRootSector;
    std::size_t bytes = std::min<std::size_t>(std::size_t{geo.rootEntries} * entry::size,
                                              std::size_t{sectors} * geo.bytesPerSector);
    EntryDecoder decoder;
    std::vector<std::uint8_t> buffer;
    for (std::uint32_t s = 0; s < sectors && bytes > 0; ++s) {
        if (!readSectors(geo.firstRootSector + s, 1, buffer, contents.problem)) {
            contents.readFailed = true;
            contents.problem = "root directory sector " + std::to_string(geo.firstRootSector + s) +
                               ": " + contents.problem;
            return contents;
        }
        std::size_t take = std::min<std::size_t>(bytes, buffer.size());
        if (!decoder.feed(std::span(buffer).first(take), contents.entries)) break;
        bytes -= take;
    }
    return contents;
}

bool DirectoryReader::loadFat(std::string& failure) {
    if (!chains.load(failure)) {
        failure = "FAT sectors from " + std::to_string(geo.firstFatSector) + ": " + failure;
        return false;
    }
    fatLoaded = true;
    return true;
}

DirectoryContents DirectoryReader::readSubdirectory(std::uint32_t firstCluster) {
    DirectoryContents contents;
    if (!fatLoaded && !loadFat(contents.problem)) {
        contents.readFailed = true;
        return contents;
    }
    EntryDecoder decoder;
    std::vector<std::uint8_t> buffer;
    bool endMarkerMet = false;
    fat::ChainEnd end = chains.follow(firstCluster, [&](std::uint32_t cluster) {
        std::uint32_t first = geo.firstDataSector + (cluster - fat::firstDataCluster) * geo.sectorsPerCluster;
        if (!readSectors(first, geo.sectorsPerCluster, buffer, contents.problem)) {
            contents.readFailed = true;
            contents.problem = "cluster " + std::to_string(cluster) + ": " + contents.problem;
            return false;
        }
        endMarkerMet = !decoder.feed(buffer, contents.entries);
        return !endMarkerMet;
    });
    if (end.kind == fat::ChainEnd::Kind::broken) {
        contents.problem = "cluster chain broken at entry " + std::to_string(end.at);
    } else if (end.kind == fat::ChainEnd::Kind::loops) {
        contents.problem = "cluster chain loops back to cluster " + std::to_string(end.at);
    }
    return contents;
}

}  // namespace stampel::host::ls
