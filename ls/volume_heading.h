#pragma once
// The first line of a listing: the volume's label and serial number, as DOS's DIR and mtools'
// mdir show them before the entries.

#include <cstdint>
#include <optional>
#include <string>

#include "fat/sector_source.h"
#include "fat/volume_layout.h"

namespace stampel::host::ls {

struct VolumeNames {
    std::optional<std::uint32_t> serial;  // none without the boot sector's extended signature
    std::string label;                    // UTF-8; empty: none
};

// The label is the root directory's volume label entry, else the boot sector's own (not
// "NO NAME"); the serial number the boot sector's.
VolumeNames volumeNames(fat::SectorSource& source, const fat::VolumeLayout& layout);

// "62A3-1393", as DIR and mdir show a serial number.
std::string serialText(std::uint32_t serial);

// "Volume ESP, serial number 62A3-1393"; "Volume without a label" when there is none, and "no
// serial number" when the boot sector has no extended signature.
std::string volumeHeading(fat::SectorSource& source, const fat::VolumeLayout& layout);

}  // namespace stampel::host::ls
