#include "image/drive_table_source.h"

#include <cstdio>

namespace stampel::host {

bool DriveTableSource::read(std::uint32_t first, std::uint16_t count,
                            std::span<std::uint8_t> buffer, std::string& failure) {
    TransferResult r = table.read(drive0, first, count, buffer.data());
    if (r.ok) return true;
    char text[64];
    std::snprintf(text, sizeof text, "sectors %lu to %lu unreadable (error word %04Xh)",
                  static_cast<unsigned long>(first),
                  static_cast<unsigned long>(first + count - 1), unsigned{r.errorWord});
    failure = text;
    return false;
}

}  // namespace stampel::host
