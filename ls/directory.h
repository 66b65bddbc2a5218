#pragma once
// One directory of a FAT volume as stampel-ls shows it: its entries, decoded, with their long
// names, and what went wrong while reading it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/directory_reader.h"
#include "fat/entry.h"

namespace stampel {
namespace entry = fat::entry;
}  // namespace stampel

namespace stampel::host::ls {

struct ListedEntry {
    std::array<std::uint8_t, entry::nameLength> name{};  // as on disk, 05h already made E5h
    std::uint8_t attributes = 0;
    std::uint8_t caseFlags = 0;  // byte 12: entry::lowerCaseName, entry::lowerCaseExtension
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

// Reads the directory whose chain starts at firstCluster (0: the root) with its long names.
DirectoryContents readDirectory(fat::DirectoryReader& reader, std::uint32_t firstCluster);

}  // namespace stampel::host::ls
