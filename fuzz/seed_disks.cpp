#include "seed_disks.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/le.h"
#include "fat/el_torito.h"
#include "fat/gpt.h"
#include "fat/partition_table.h"
#include "image/crc32.h"
#include "tools/fat_image.h"

namespace stampel::fuzz {

namespace {

namespace gpt = fat::gpt;
namespace mbr = fat::mbr;
namespace iso9660 = fat::iso9660;
namespace eltorito = fat::eltorito;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t mbrSector = 512;

void store64(std::span<std::uint8_t> s, std::size_t at, std::uint64_t v) {
    store32(s, at, static_cast<std::uint32_t>(v));
    store32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
}

void putText(Bytes& image, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// A FAT12 volume of totalSectors sectors with one FAT and a 16-entry root: the smallest that
// every seed can hold.
Bytes tinyVolume(std::uint16_t bytesPerSector, std::uint32_t totalSectors) {
    test::FatGeometry g;
    g.bytesPerSector = bytesPerSector;
    g.fatCount = 1;
    g.rootEntries = 16;
    g.totalSectors = totalSectors;
    g.media = 0xF8;
    return test::FatImage(g).bytes();
}

void putVolume(Bytes& image, std::uint64_t at, const Bytes& volume) {
    std::copy(volume.begin(), volume.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

struct MbrEntry {
    std::uint8_t type;
    std::uint32_t first;
    std::uint32_t count;
};

// A partition table sector (MBR or extended boot record) at byte at.
void putTable(Bytes& image, std::uint64_t at, std::initializer_list<MbrEntry> entries) {
    std::size_t base = at + mbr::firstEntry;
    for (const MbrEntry& e : entries) {
        auto entry = std::span(image).subspan(base, mbr::entrySize);
        store8(entry, mbr::type, e.type);
        store32(entry, mbr::firstSector, e.first);
        store32(entry, mbr::sectorCount, e.count);
        base += mbr::entrySize;
    }
    store16(std::span(image).subspan(at), mbr::signature, 0xAA55);
}

// The GPT disk: LBA 0 the protective MBR, LBA 1 the header, LBA 2 the entry array (4 entries)
// with a one-LBA unformatted partition at LBA 3 and the EFI system partition after it, holding
// a FAT12 volume; the backup array and header in the last two LBAs.
struct GptLayout {
    std::uint32_t unit;
    Bytes esp;  // the volume, a whole number of LBAs
    std::uint64_t espFirst() const { return 4; }
    std::uint64_t espLast() const { return espFirst() + esp.size() / unit - 1; }
    std::uint64_t lbas() const { return espLast() + 3; }
};

constexpr std::uint32_t gptEntries = 4;
constexpr std::array<std::uint8_t, gpt::guidBytes> basicDataGuid{
    0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

Bytes entryArray(const GptLayout& d) {
    Bytes array(gptEntries * gpt::smallestEntryBytes, 0);
    auto put = [&](unsigned index, const std::array<std::uint8_t, gpt::guidBytes>& type,
                   std::uint64_t first, std::uint64_t last) {
        auto entry = std::span(array).subspan(index * gpt::smallestEntryBytes, gpt::smallestEntryBytes);
        std::copy(type.begin(), type.end(), entry.begin() + gpt::typeGuid);
        entry[gpt::uniqueGuid] = static_cast<std::uint8_t>(index + 1);
        store64(entry, gpt::firstLba, first);
        store64(entry, gpt::lastLba, last);
    };
    put(0, basicDataGuid, 3, 3);
    put(1, gpt::espTypeGuid, d.espFirst(), d.espLast());
    return array;
}

void putGptHeader(Bytes& image, const GptLayout& d, std::uint64_t lba, std::uint64_t other,
                  std::uint64_t arrayLba, std::uint32_t arrayCrc) {
    auto h = std::span(image).subspan(lba * d.unit, gpt::smallestHeaderBytes);
    putText(image, lba * d.unit + gpt::signature, gpt::signatureText);
    store32(h, gpt::revision, gpt::revision1);
    store32(h, gpt::headerSize, gpt::smallestHeaderBytes);
    store64(h, gpt::myLba, lba);
    store64(h, gpt::alternateLba, other);
    store64(h, gpt::firstUsableLba, 3);
    store64(h, gpt::lastUsableLba, d.lbas() - 3);
    store64(h, gpt::entryArrayLba, arrayLba);
    store32(h, gpt::entryCount, gptEntries);
    store32(h, gpt::entrySize, gpt::smallestEntryBytes);
    store32(h, gpt::entryArrayCrc32, arrayCrc);
    store32(h, gpt::headerCrc32, host::crc32(h));
}

Bytes gptDisk(std::uint32_t unit, std::uint32_t espSectors) {
    GptLayout d{unit, tinyVolume(static_cast<std::uint16_t>(unit), espSectors)};
    Bytes image(d.lbas() * unit, 0);
    std::uint32_t protectedLbas = static_cast<std::uint32_t>(d.lbas() - 1);
    putTable(image, 0, {{mbr::gptProtective, 1, protectedLbas}});
    Bytes array = entryArray(d);
    std::uint32_t crc = host::crc32(array);
    putVolume(image, 2 * unit, array);
    putVolume(image, (d.lbas() - 2) * unit, array);
    putGptHeader(image, d, gpt::primaryHeaderLba, d.lbas() - 1, 2, crc);
    putGptHeader(image, d, d.lbas() - 1, gpt::primaryHeaderLba, d.lbas() - 2, crc);
    putVolume(image, d.espFirst() * unit, d.esp);
    return image;
}

// The 512-byte GPT disk whose MBR also lists the EFI system partition as a FAT partition
// beside the protective entry.
Bytes hybridMbrDisk() {
    Bytes image = gptDisk(mbrSector, 16);
    putTable(image, 0, {{mbr::gptProtective, 1, 3}, {0x0E, 4, 16}});
    return image;
}

// Partition 1 a FAT12 volume (type 01h) at sector 1, partition 2 extended with two logical
// drives (5: type 01h, 6: type 06h), each an 8-sector volume behind its extended boot record.
Bytes logicalDrivesDisk() {
    constexpr std::uint32_t volumeSectors = 8;
    constexpr std::uint32_t extendedStart = 1 + volumeSectors;
    constexpr std::uint32_t link = 1 + volumeSectors;  // from one record to the next
    Bytes image((extendedStart + 2 * link) * mbrSector, 0);
    Bytes volume = tinyVolume(mbrSector, volumeSectors);
    putTable(image, 0, {{0x01, 1, volumeSectors}, {0x05, extendedStart, 2 * link}});
    putVolume(image, mbrSector, volume);
    putTable(image, extendedStart * mbrSector, {{0x01, 1, volumeSectors}, {0x05, link, link}});
    putVolume(image, (extendedStart + 1) * mbrSector, volume);
    putTable(image, (extendedStart + link) * mbrSector, {{0x06, 1, volumeSectors}});
    putVolume(image, (extendedStart + link + 1) * mbrSector, volume);
    return image;
}

constexpr std::uint32_t catalogSector = 19;
constexpr std::uint32_t efiImageSector = 20;

void putDescriptor(Bytes& iso, std::uint64_t sector, std::uint8_t type) {
    std::size_t at = sector * iso9660::sectorBytes;
    iso[at + iso9660::descriptorType] = type;
    putText(iso, at + iso9660::standardId, iso9660::standardIdText);
    iso[at + iso9660::standardId + iso9660::standardIdText.size()] = 1;  // descriptor version
}

// The catalog: the validation entry (x86), the default entry (x86, nothing at its sector),
// then the last section (EFI) with one boot image that holds a FAT12 volume.
void putCatalog(Bytes& iso) {
    auto catalog = std::span(iso).subspan(catalogSector * iso9660::sectorBytes, 4 * eltorito::entryBytes);
    store8(catalog, eltorito::headerId, eltorito::validationHeader);
    store8(catalog, eltorito::platformId, eltorito::platformX86);
    store16(catalog, eltorito::key, eltorito::keyWord);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < eltorito::entryBytes; i += 2) sum = static_cast<std::uint16_t>(sum + load16(catalog, i));
    store16(catalog, eltorito::checksum, static_cast<std::uint16_t>(0x10000 - sum));
    auto initial = catalog.subspan(eltorito::entryBytes);
    store8(initial, eltorito::indicator, eltorito::bootable);
    auto section = catalog.subspan(2 * eltorito::entryBytes);
    store8(section, eltorito::indicator, eltorito::lastSection);
    store8(section, eltorito::platformId, eltorito::platformEfi);
    store16(section, eltorito::sectionEntries, 1);
    auto efi = catalog.subspan(3 * eltorito::entryBytes);
    store8(efi, eltorito::indicator, eltorito::bootable);
    store32(efi, eltorito::loadRba, efiImageSector);
}

// Descriptors at sectors 16 (primary), 17 (boot record) and 18 (terminator), the catalog at
// 19, the EFI boot image's 8-sector volume at 20.
Bytes elToritoIso() {
    Bytes volume = tinyVolume(mbrSector, 8);
    Bytes iso(efiImageSector * iso9660::sectorBytes + volume.size(), 0);
    putDescriptor(iso, iso9660::firstDescriptorSector, 1);
    putDescriptor(iso, 17, iso9660::bootRecordType);
    putText(iso, 17 * iso9660::sectorBytes + eltorito::bootSystemId, eltorito::bootSystemIdText);
    store32(iso, 17 * iso9660::sectorBytes + eltorito::catalogSector, catalogSector);
    putDescriptor(iso, 18, iso9660::terminatorType);
    putCatalog(iso);
    putVolume(iso, efiImageSector * iso9660::sectorBytes, volume);
    return iso;
}

// The ISO image with an MBR as hybrid images carry it: partition 1 over the whole image from
// sector 0, partition 2 (type EFh) over the EFI boot image.
Bytes hybridIso() {
    Bytes iso = elToritoIso();
    constexpr std::uint32_t perIsoSector = iso9660::sectorBytes / mbrSector;
    putTable(iso, 0, {{0x17, 0, static_cast<std::uint32_t>(iso.size() / mbrSector)},
                      {0xEF, efiImageSector * perIsoSector, 8}});
    return iso;
}

// The 512-byte GPT disk with its primary header damaged: the backup is read instead.
Bytes backupGptDisk() {
    Bytes image = gptDisk(mbrSector, 16);
    image[mbrSector + gpt::headerCrc32] ^= 1;
    return image;
}

}  // namespace

std::vector<SeedDisk> seedDisks() {
    return {
        {"gpt-512", gptDisk(mbrSector, 16)},
        {"gpt-4096", gptDisk(gpt::largeSectorBytes, 4)},
        {"gpt-backup", backupGptDisk()},
        {"gpt-hybrid-mbr", hybridMbrDisk()},
        {"mbr-logical", logicalDrivesDisk()},
        {"iso-el-torito", elToritoIso()},
        {"iso-hybrid", hybridIso()},
    };
}

}  // namespace stampel::fuzz
