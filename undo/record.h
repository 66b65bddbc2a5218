#pragma once
// Encoding and decoding of the undo log's header and records (the format is described in
// undo/log.h).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "undo/log.h"

namespace stampel::host {

struct UndoRecord {
    VolumeIdentity volume;
    std::uint32_t firstSector = 0;
    std::uint16_t count = 0;
    std::vector<std::uint8_t> oldBytes;
    std::vector<std::uint8_t> newBytes;
};

namespace undofile {

constexpr std::size_t headerSize = 16;
constexpr std::size_t recordHeadSize = 38;  // a record's fields before the image path

std::vector<std::uint8_t> header(bool allStamps);
std::vector<std::uint8_t> encode(const UndoRecord& record);
// The record that ends the log of a run that finished, after records write records.
std::vector<std::uint8_t> encodeClosing(std::uint64_t records);

// The volume that the first record of a log names (image path, offset, bytes per sector), read
// from the log's first bytes; false when they hold no whole record head and path.
bool peekVolume(std::span<const std::uint8_t> logStart, VolumeIdentity& volume);
// How many of a log's first bytes peekVolume needs at most.
constexpr std::size_t peekLength = headerSize + recordHeadSize + 0xFFFF;

// The longest log a run can write on a volume of directorySectors sectors (root directory and
// data area) when every one of them is written once, each record naming pathLength bytes of path.
std::uint64_t longestLog(std::size_t pathLength, std::uint16_t bytesPerSector,
                         std::uint64_t directorySectors);

struct DecodedLog {
    std::vector<UndoRecord> records;
    bool allStamps = false;  // the run had --all-stamps
    bool closed = false;     // the closing record ends the log
};

// Decodes a whole log. False with a reason when it is not a log or a record is damaged; a
// record (or closing record) cut short at the very end is left out, and closed stays false.
bool decode(std::span<const std::uint8_t> log, DecodedLog& decoded, std::string& reason);

}  // namespace undofile

}  // namespace stampel::host
