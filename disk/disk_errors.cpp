#include "disk/disk_errors.h"

#include <array>
#include <utility>

#include "console/output.h"
#include "disk/drive_info.h"

namespace stampel {

namespace {

using TextEntry = std::pair<std::uint8_t, std::string_view>;

constexpr std::array<TextEntry, 11> driverTexts = {{
    {0x00, "Write-protect error: attempt to write on protected diskette"},
    {0x01, "Unknown unit: invalid drive number"},
    {0x02, "Drive not ready (no disk or door open)"},
    {0x04, "CRC (cyclic redundancy check) error: parity error"},
    {0x06, "Seek error: move to requested cylinder failed"},
    {0x07, "Unknown media: disk format not recognised"},
    {0x08, "Sector not found"},
    {0x0A, "Write error"},
    {0x0B, "Read error"},
    {0x0C, "General, nonspecific error"},
    {0x0F, "Invalid disk change"},
}};

constexpr std::array<TextEntry, 8> biosTexts = {{
    {0x02, "Bad address mark: sector ID marking invalid or not found"},
    {0x03, "Write-protect error: attempt to write on protected disk"},
    {0x04, "Bad sector: requested sector not on disk"},
    {0x08, "DMA (direct memory access) failure"},
    {0x10, "Bad CRC: read found invalid parity check of data"},
    {0x20, "Controller failed: disk drive controller malfunction"},
    {0x40, "Bad seek: move to requested track failed"},
    {0x80, "Time out: drive did not respond"},
}};

template <std::size_t N>
std::string_view lookUp(const std::array<TextEntry, N>& table, std::uint8_t key) {
    for (const auto& [k, text] : table) {
        if (k == key) return text;
    }
    return {};
}

}  // namespace

std::string_view driverErrorText(std::uint8_t code) { return lookUp(driverTexts, code); }
std::string_view biosStatusText(std::uint8_t status) { return lookUp(biosTexts, status); }

void reportDiskError() {
    std::uint16_t word = driveInfo().lastError;
    std::string_view driver = driverErrorText(static_cast<std::uint8_t>(word & 0xFF));
    std::string_view bios = biosStatusText(static_cast<std::uint8_t>(word >> 8));
    if (!driver.empty()) writeConLine(driver);
    if (!bios.empty()) writeConLine(bios);
}

}  // namespace stampel
