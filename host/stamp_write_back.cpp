#include "host/stamp_write_back.h"

#include <algorithm>
#include <span>

#include "fat/entry.h"
#include "undo/stamp_bytes.h"

namespace stampel::host {

namespace {

// Far more sectors than the walk holds at once (one per directory level, and the FAT's two).
constexpr std::size_t sectorsKept = 4096;

}  // namespace

void StampWriteBack::remember(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                              std::uint16_t sectorSize, const std::uint8_t* bytes) {
    for (std::uint16_t i = 0; i < count; ++i) {
        Key key{drive0, first + i};
        auto [it, added] = readBytes.try_emplace(key);
        const std::uint8_t* sector = bytes + std::size_t{i} * sectorSize;
        it->second.assign(sector, sector + sectorSize);
        if (!added) continue;
        order.push_back(key);
        if (order.size() > sectorsKept) {
            readBytes.erase(order.front());
            order.pop_front();
        }
    }
}

bool StampWriteBack::merge(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                           std::uint16_t sectorSize, const std::uint8_t* program,
                           std::vector<std::uint8_t>& current, std::vector<std::string>& notices,
                           std::string& error) const {
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t sector = first + i;
        auto it = readBytes.find(Key{drive0, sector});
        if (it == readBytes.end()) {
            error = "sector " + std::to_string(sector) + " is written without being read first";
            return false;
        }
        std::span<const std::uint8_t> read(it->second);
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
