#pragma once
// Absolute sectors of one volume, counted from its boot sector: what the format readers read
// through, whatever holds the volume.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stampel::fat {

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Reads count sectors into buffer (count x bytes per sector long); false when it failed,
    // with a short reason.
    virtual bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
                      std::string& failure) = 0;
};

// Reads count sectors of bytesPerSector from first into out, in transfers of at most FFFFh
// sectors; false with the source's reason when one failed (out's bytes are then not to be used).
bool readSectors(SectorSource& source, std::uint16_t bytesPerSector, std::uint32_t first,
                 std::uint32_t count, std::vector<std::uint8_t>& out, std::string& failure);

}  // namespace stampel::fat
