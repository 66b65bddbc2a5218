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

std::vector<std::uint8_t> header();
std::vector<std::uint8_t> encode(const UndoRecord& record);

// Decodes a whole log. False with a reason when it is not a log or a record is damaged; a
// record cut short at the very end is left out and reported through tornTail.
bool decode(std::span<const std::uint8_t> log, std::vector<UndoRecord>& records, bool& tornTail,
            std::string& reason);

}  // namespace undofile

}  // namespace stampel::host
