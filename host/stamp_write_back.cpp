#include "host/stamp_write_back.h"

#include <algorithm>
#include <span>

#include "fat/entry.h"
#include "undo/stamp_bytes.h"

namespace stampel::host {

namespace {

// Far more buffers than the walk holds at once (one for each directory level, and the FAT's).
// Buffers of levels that have ended are normally reused for the next ones; where the allocator
// hands out new addresses instead, the oldest are let go.
constexpr std::size_t buffersKept = 4096;

}  // namespace

void StampWriteBack::remember(std::uint8_t drive0, const std::uint8_t* buffer, std::uint32_t first,
                              std::uint16_t count, std::uint16_t sectorSize, const std::uint8_t* bytes) {
    Key key{drive0, buffer};
    auto [it, added] = held.try_emplace(key);
    if (added) {
        it->second.age = order.insert(order.end(), key);
    } else {
        order.splice(order.end(), order, it->second.age);
    }
    it->second.first = first;
    it->second.count = count;
    it->second.bytes.assign(bytes, bytes + std::size_t{count} * sectorSize);
    if (order.size() > buffersKept) {
        held.erase(order.front());
        order.pop_front();
    }
}

bool StampWriteBack::merge(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                           std::uint16_t sectorSize, const std::uint8_t* program,
                           std::vector<std::uint8_t>& current, std::vector<std::string>& notices,
                           std::string& error) const {
    auto it = held.find(Key{drive0, program});
    if (it == held.end() || it->second.first != first || it->second.count < count) {
        error = "sector " + std::to_string(first) + " is written without being read first";
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t sector = first + i;
        std::span<const std::uint8_t> read(it->second.bytes.data() + std::size_t{i} * sectorSize, sectorSize);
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
