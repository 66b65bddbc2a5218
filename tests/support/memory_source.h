#pragma once
// The sectors of a volume image in memory, as the format layer's readers (fat/) read them; one
// sector may be made to fail.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/sector_source.h"

namespace stampel::test {

class MemorySource : public fat::SectorSource {
public:
    MemorySource(const std::vector<std::uint8_t>& bytes, std::size_t sectorSize)
        : bytes(bytes), sectorSize(sectorSize) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string& failure) override {
        std::size_t from = std::size_t{first} * sectorSize;
        std::size_t length = std::size_t{count} * sectorSize;
        if (first == failingSector || from + length > bytes.size() || buffer.size() != length) {
            failure = "unreadable";
            return false;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, buffer.begin());
        return true;
    }
    std::uint32_t failingSector = 0xFFFFFFFF;

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t sectorSize;
};

}  // namespace stampel::test
