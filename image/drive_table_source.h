#pragma once
// A mapped drive's volume as the format layer's readers read it, through the drive table: the
// same image, partition and offset handling as the program's transfers (stampel-ls lists
// through it, and stampel's host looks through it once a run has ended).

#include <string>

#include "image/drive_table.h"
#include "fat/sector_source.h"

namespace stampel::host {

class DriveTableSource : public fat::SectorSource {
public:
    DriveTableSource(DriveTable& table, std::uint8_t drive0) : table(table), drive0(drive0) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string& failure) override;

private:
    DriveTable& table;
    std::uint8_t drive0;
};

}  // namespace stampel::host
