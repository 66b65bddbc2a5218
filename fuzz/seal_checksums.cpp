#include "seal_checksums.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "base/le.h"
#include "fat/el_torito.h"
#include "fat/gpt.h"
#include "image/crc32.h"

namespace stampel::fuzz {

namespace {

namespace gpt = fat::gpt;
namespace iso9660 = fat::iso9660;
namespace eltorito = fat::eltorito;

bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The header in sector: the CRC-32 of the entry array it names (when the array lies in the
// image), then its own over the bytes its size field gives (cut to the sector).
void sealGptHeader(std::span<std::uint8_t> image, std::span<std::uint8_t> sector, std::uint32_t unit) {
    std::uint64_t arrayAt = load64(sector, gpt::entryArrayLba) * std::uint64_t{unit};
    std::uint64_t arrayBytes = std::uint64_t{load32(sector, gpt::entryCount)} * load32(sector, gpt::entrySize);
    if (arrayAt / unit == load64(sector, gpt::entryArrayLba) && arrayAt <= image.size() &&
        arrayBytes <= image.size() - arrayAt) {
        store32(sector, gpt::entryArrayCrc32, host::crc32(image.subspan(arrayAt, arrayBytes)));
    }
    std::uint32_t size = std::clamp<std::uint32_t>(load32(sector, gpt::headerSize), gpt::smallestHeaderBytes, unit);
    store32(sector, gpt::headerCrc32, 0);
    store32(sector, gpt::headerCrc32, host::crc32(sector.first(size)));
}

void sealGpt(std::span<std::uint8_t> image) {
    for (std::uint32_t unit : {gpt::smallSectorBytes, gpt::largeSectorBytes}) {
        std::uint64_t lbas = image.size() / unit;
        for (std::uint64_t lba : {gpt::primaryHeaderLba, lbas - 1}) {
            if (lbas <= gpt::primaryHeaderLba || !hasText(image, lba * unit, gpt::signatureText)) continue;
            sealGptHeader(image, image.subspan(lba * unit, unit), unit);
        }
    }
}

// The validation entry of the catalog that the first boot record names: its checksum word
// makes the entry's words sum to zero.
void sealCatalog(std::span<std::uint8_t> image) {
    for (std::uint64_t s = iso9660::firstDescriptorSector; (s + 1) * iso9660::sectorBytes <= image.size(); ++s) {
        auto sector = image.subspan(s * iso9660::sectorBytes, iso9660::sectorBytes);
        if (!hasText(sector, iso9660::standardId, iso9660::standardIdText)) return;
        if (load8(sector, iso9660::descriptorType) != iso9660::bootRecordType) continue;
        std::uint64_t at = std::uint64_t{load32(sector, eltorito::catalogSector)} * iso9660::sectorBytes;
        if (at > image.size() || image.size() - at < eltorito::entryBytes) return;
        auto entry = image.subspan(at, eltorito::entryBytes);
        store16(entry, eltorito::checksum, 0);
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < entry.size(); i += 2) sum = static_cast<std::uint16_t>(sum + load16(entry, i));
        store16(entry, eltorito::checksum, static_cast<std::uint16_t>(0x10000 - sum));
        return;
    }
}

}  // namespace

void sealChecksums(std::vector<std::uint8_t>& image) {
    sealGpt(image);
    sealCatalog(image);
}

}  // namespace stampel::fuzz
