#pragma once
// A volume's sectors as the format layer's readers (fat/) read them.

#include <cstdint>
#include <span>
#include <string>

#include "fat/sector_source.h"
#include "image/volume.h"

namespace stampel::host {

class VolumeSource : public fat::SectorSource {
public:
    explicit VolumeSource(Volume& volume) : volume(volume) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string&) override {
        return volume.read(first, count, buffer.data()).ok;
    }

private:
    Volume& volume;
};

}  // namespace stampel::host
