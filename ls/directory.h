#pragma once
// Reads one directory of a FAT volume for stampel-ls: the fixed root area (on FAT32 the root
// chain) or a subdirectory's cluster chain, decoded into its entries with their long names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/cluster_chain.h"
#include "fat/entry.h"
#include "ls/geometry.h"

namespace stampel {
namespace entry = fat::entry;
}  // namespace stampel

namespace stampel::host::ls {

struct ListedEntry {
    std::array<std::uint8_t, entry::nameLength> name{};  // as on disk, 05h already made E5h
    std::uint8_t attributes = 0;
    std::uint16_t time = 0;  // written
    std::uint16_t date = 0;
    std::uint8_t creationHundredths = 0;
    std::uint16_t creationTime = 0;
    std::uint16_t creationDate = 0;
    std::uint16_t accessDate = 0;
    std::uint16_t firstCluster = 0;      // the word at 26
    std::uint16_t firstClusterHigh = 0;  // the word at 20: FAT32 only
    std::uint32_t size = 0;
    std::string longName;  // UTF-8; empty without a valid long name

    bool isDirectory() const { return (attributes & entry::directory) != 0; }
    bool isVolumeLabel() const { return (attributes & entry::volumeLabel) != 0; }
    bool isDotEntry() const { return name[0] == '.'; }
};

struct DirectoryContents {
    std::vector<ListedEntry> entries;
    std::string problem;     // a broken chain, empty when the directory ended properly
    bool readFailed = false; // a sector could not be read; entries hold what came before
};

// Reads the FAT sectors that the volume's clusters need, once, on first use.
class DirectoryReader {
public:
    DirectoryReader(SectorSource& source, const ListGeometry& geometry);

    DirectoryContents readRoot();
    DirectoryContents readSubdirectory(std::uint32_t firstCluster);

    bool isDataCluster(std::uint32_t cluster) const { return chains.isDataCluster(cluster); }
    // The first cluster an entry names: on FAT32 its high word over its low word.
    std::uint32_t clusterOf(const ListedEntry& e) const {
        if (geo.fatType != fat::FatType::fat32) return e.firstCluster;
        return (std::uint32_t{e.firstClusterHigh} << 16) | e.firstCluster;
    }

private:
    bool loadFat(std::string& failure);
    bool readSectors(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& out,
                     std::string& failure);

    SectorSource& source;
    ListGeometry geo;
    fat::ClusterChains chains;
    bool fatLoaded = false;
};

// Decodes a run of directory bytes (whole entries) into entries, up to the end marker.
// Returns false when the end marker was met.
class EntryDecoder {
public:
    bool feed(std::span<const std::uint8_t> bytes, std::vector<ListedEntry>& out);

private:
    void takeLongNamePiece(std::span<const std::uint8_t> e);
    std::string completedLongName(std::span<const std::uint8_t> shortEntry);

    std::vector<char16_t> units;  // long name being gathered, 13 units per piece
    std::uint8_t expected = 0;    // order number of the piece that must come next; 0: none
    std::uint8_t checksum = 0;
};

}  // namespace stampel::host::ls
