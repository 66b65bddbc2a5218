#include "host/stamp_write_back.h"

#include <algorithm>
#include <span>

#include "fat/entry.h"
#include "undo/stamp_bytes.h"

namespace stampel::host {

namespace {

// Far more than the walk holds at once (one buffer for each of at most about a hundred levels);
// past it the least recently used is let go, so that the store stays bounded whatever the
// program does.
constexpr std::size_t buffersKept = 4096;

}  // namespace

std::size_t StampWriteBack::indexOf(std::uint8_t drive0, const std::uint8_t* buffer) const {
    // The buffer asked for is nearly always the last used or one just below it.
    for (std::size_t i = held.size(); i-- > 0;) {
        if (held[i].drive0 == drive0 && held[i].buffer == buffer) return i;
    }
    return held.size();
}

void StampWriteBack::keep(Held& h, std::uint32_t first, std::uint16_t count, std::uint16_t sectorSize,
                          const std::uint8_t* bytes) {
    h.first = first;
    h.count = count;
    h.bytes.assign(bytes, bytes + std::size_t{count} * sectorSize);
}

void StampWriteBack::rememberRead(std::uint8_t drive0, const std::uint8_t* buffer, std::uint32_t first,
                                  std::uint16_t count, std::uint16_t sectorSize, const std::uint8_t* bytes) {
    std::size_t i = indexOf(drive0, buffer);
    if (i + 1 < held.size()) {
        std::rotate(held.begin() + static_cast<std::ptrdiff_t>(i), held.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    held.end());
    } else if (i == held.size()) {
        if (held.size() == buffersKept) held.erase(held.begin());
        Held& h = held.emplace_back();
        h.drive0 = drive0;
        h.buffer = buffer;
    }
    keep(held.back(), first, count, sectorSize, bytes);
}

void StampWriteBack::rememberWritten(std::uint8_t drive0, const std::uint8_t* buffer, std::uint32_t first,
                                     std::uint16_t count, std::uint16_t sectorSize, const std::uint8_t* bytes) {
    std::size_t i = indexOf(drive0, buffer);
    if (i == held.size()) return;  // merge refuses a write from a buffer it does not hold
    held.resize(i + 1);
    keep(held.back(), first, count, sectorSize, bytes);
}

bool StampWriteBack::merge(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                           std::uint16_t sectorSize, const std::uint8_t* program,
                           std::vector<std::uint8_t>& current, std::vector<std::string>& notices,
                           std::string& error) const {
    std::size_t index = indexOf(drive0, program);
    const Held* it = index < held.size() ? &held[index] : nullptr;
    if (it == nullptr || it->first != first || it->count < count) {
        error = "sector " + std::to_string(first) + " is written without being read first";
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t sector = first + i;
        std::span<const std::uint8_t> read(it->bytes.data() + std::size_t{i} * sectorSize, sectorSize);
        std::span<const std::uint8_t> mine(program + std::size_t{i} * sectorSize, sectorSize);
        std::span<std::uint8_t> now(current.data() + std::size_t{i} * sectorSize, sectorSize);
        for (std::size_t e = 0; e + fat::entry::size <= sectorSize; e += fat::entry::size) {
            auto readEntry = read.subspan(e, fat::entry::size);
            auto myEntry = mine.subspan(e, fat::entry::size);
            if (std::equal(readEntry.begin(), readEntry.end(), myEntry.begin())) continue;
            // The entry is still the one the program read when every byte but its stamps is.
            if (!onlyStampBytesDiffer(readEntry, now.subspan(e, fat::entry::size), allStamps)) {
                notices.push_back("sector " + std::to_string(sector) + ", entry " +
                                  std::to_string(e / fat::entry::size) +
                                  ": changed by another program during the run; its stamp is left as that program wrote it");
                continue;
            }
            // Only the stamp bytes the program changed; every other byte as the disk holds it.
            for (std::size_t b = 0; b < fat::entry::size; ++b) {
                if (myEntry[b] != readEntry[b] && stampByte(b, allStamps)) now[e + b] = myEntry[b];
            }
        }
    }
    return true;
}

}  // namespace stampel::host
