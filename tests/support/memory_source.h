#pragma once
// A volume's sectors held in memory, as the format layer's readers read them: a read fails when
// it reaches past the bytes or takes in the sector set to fail, and every read is counted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/sector_source.h"

namespace stampel::test {

class MemorySectorSource : public fat::SectorSource {
public:
    MemorySectorSource(const std::vector<std::uint8_t>& bytes, std::size_t sectorSize)
        : bytes(bytes), sectorSize(sectorSize) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string& failure) override {
        ++reads;
        std::size_t from = std::size_t{first} * sectorSize;
        std::size_t length = std::size_t{count} * sectorSize;
        bool failing = failingSector >= first && failingSector - first < count;
        if (failing || from + length > bytes.size() || buffer.size() != length) {
            failure = "unreadable";
            return false;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, buffer.begin());
        return true;
    }

    std::uint32_t failingSector = 0xFFFFFFFF;
    int reads = 0;

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t sectorSize;
};

}  // namespace stampel::test
