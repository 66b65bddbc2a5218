#pragma once
// The first line of a listing: the volume's label and serial number, as DOS's DIR and mtools'
// mdir show them before the entries.

#include <string>

#include "fat/sector_source.h"
#include "fat/volume_layout.h"

namespace stampel::host::ls {

// "Volume ESP, serial number 62A3-1393". The label is the root directory's volume label entry,
// else the boot sector's own (not "NO NAME"); "Volume without a label" when there is neither,
// and "no serial number" when the boot sector has no extended signature.
std::string volumeHeading(fat::SectorSource& source, const fat::VolumeLayout& layout);

}  // namespace stampel::host::ls
