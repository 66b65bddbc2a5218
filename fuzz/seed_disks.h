#pragma once
// Small partitioned disks and ISO images for the volume-locating target, built here field by
// field: GPT disks of 512- and 4096-byte sectors, a hybrid MBR, an MBR with logical drives, an
// ISO 9660 image with an El Torito boot catalog, and the same image behind a hybrid MBR.

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::fuzz {

struct SeedDisk {
    std::string name;
    std::vector<std::uint8_t> bytes;  // the whole image; its size places the GPT backup
};

std::vector<SeedDisk> seedDisks();

}  // namespace stampel::fuzz
