#include "host/stamp_write_back.h"

#include <algorithm>
#include <span>

#include "host/undo_stamp_bytes.h"
#include "walk/dir_entry.h"

namespace stampel::host {

namespace {

// Far more sectors than the walk holds at once (one per directory level, and the FAT's two).
constexpr std::size_t sectorsKept = 4096;

std::string driveName(std::uint8_t drive0) { return std::string(1, static_cast<char>('A' + drive0)) + ":"; }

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
            error = driveName(drive0) + " sector " + std::to_string(sector) + " is written without being read first";
            return false;
        }
        std::span<const std::uint8_t> read(it->second);
        std::span<const std::uint8_t> mine(program + std::size_t{i} * sectorSize, sectorSize);
        std::span<std::uint8_t> now(current.data() + std::size_t{i} * sectorSize, sectorSize);
        for (std::size_t e = 0; e + entry::size <= sectorSize; e += entry::size) {
            auto readEntry = read.subspan(e, entry::size);
            auto myEntry = mine.subspan(e, entry::size);
            if (std::equal(readEntry.begin(), readEntry.end(), myEntry.begin())) continue;
            // The entry is still the one the program read when every byte but its stamps is.
            if (!onlyStampBytesDiffer(readEntry, now.subspan(e, entry::size), allStamps)) {
                notices.push_back(driveName(drive0) + " sector " + std::to_string(sector) + ", entry " +
                                  std::to_string(e / entry::size) +
                                  ": changed by another program during the run; its stamp is left as that program wrote it");
                continue;
            }
            // Only the stamp bytes the program changed; every other byte as the disk holds it.
            for (std::size_t b = 0; b < entry::size; ++b) {
                if (myEntry[b] != readEntry[b] && stampByte(b, allStamps)) now[e + b] = myEntry[b];
            }
        }
    }
    return true;
}

}  // namespace stampel::host
