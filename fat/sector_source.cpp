#include "fat/sector_source.h"

#include <algorithm>

namespace stampel::fat {

bool readSectors(SectorSource& source, std::uint16_t bytesPerSector, std::uint32_t first,
                 std::uint32_t count, std::vector<std::uint8_t>& out, std::string& failure) {
    // Not zeroed first: every byte is the read's, and a vector used again (a run of a FAT count)
    // is not cleared for nothing.
    out.resize(std::size_t{count} * bytesPerSector);
    for (std::uint32_t done = 0; done < count;) {
        auto chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, 0xFFFF));
        std::span<std::uint8_t> into(out.data() + std::size_t{done} * bytesPerSector,
                                     std::size_t{chunk} * bytesPerSector);
        if (!source.read(first + done, chunk, into, failure)) return false;
        done += chunk;
    }
    return true;
}

}  // namespace stampel::fat
