#pragma once
// stampel-ls reading a volume through the host's drive table, the same image, partition and
// offset handling that stampel itself uses.

#include <string>

#include "image/drive_table.h"
#include "fat/sector_source.h"

namespace stampel::host::ls {

class DriveTableSource : public fat::SectorSource {
public:
    DriveTableSource(DriveTable& table, std::uint8_t drive0) : table(table), drive0(drive0) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string& failure) override;

private:
    DriveTable& table;
    std::uint8_t drive0;
};

}  // namespace stampel::host::ls
