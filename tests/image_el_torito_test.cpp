// The El Torito boot catalog on a small ISO image built here: boot images numbered across the
// default entry and several sections (extension entries aside), the first EFI image with a
// FAT volume taken by default, and one message for each damaged field.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/el_torito.h"
#include "image/drive_table.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

namespace et = fat::eltorito;
constexpr std::size_t isoSector = fat::iso9660::sectorBytes;
constexpr std::uint32_t catalogSector = 19;
constexpr std::uint8_t driveC = 2;

void putText(std::vector<std::uint8_t>& iso, std::size_t at, std::string_view text) {
    std::memcpy(iso.data() + at, text.data(), text.size());
}

void putDescriptor(std::vector<std::uint8_t>& iso, std::uint64_t sector, std::uint8_t type) {
    iso[sector * isoSector] = type;
    putText(iso, sector * isoSector + 1, "CD001");
    iso[sector * isoSector + 6] = 1;
}

// A FAT12 volume of totalSectors 512-byte sectors at ISO sector `sector`: its size tells the
// volumes apart.
void putVolume(std::vector<std::uint8_t>& iso, std::uint64_t sector, std::uint32_t totalSectors) {
    test::FatGeometry g;
    g.rootEntries = 16;
    g.totalSectors = totalSectors;
    test::FatImage volume(g);
    std::copy(volume.bytes().begin(), volume.bytes().end(), iso.begin() + static_cast<long>(sector * isoSector));
}

struct CatalogEntry {
    std::uint8_t indicator;
    std::uint8_t platformOrMedia;  // section header: platform; boot entry: media type byte
    std::uint16_t countOrZero;     // section header: entries that follow
    std::uint32_t rba;             // boot entry: ISO sector of the image
};

// Boot image 1, the default entry (x86), holds no volume; the first section (EFI) has an image
// without a volume followed by an extension entry, and a non-bootable one with a 64-sector
// volume; the last section (EFI) one with a 68-sector volume.
std::vector<std::uint8_t> isoImage() {
    std::vector<std::uint8_t> iso(100 * isoSector, 0);
    putDescriptor(iso, 16, 1);
    putDescriptor(iso, 17, fat::iso9660::bootRecordType);
    putText(iso, 17 * isoSector + et::bootSystemId, et::bootSystemIdText);
    store32(iso, 17 * isoSector + et::catalogSector, catalogSector);
    putDescriptor(iso, 18, fat::iso9660::terminatorType);
    const CatalogEntry entries[] = {
        {et::bootable, 0, 0, 20},       {et::moreSections, et::platformEfi, 2, 0},
        {et::bootable, 0x20, 0, 40},    {et::entryExtension, 0, 0, 0},
        {et::notBootable, 0, 0, 60},    {et::lastSection, et::platformEfi, 1, 0},
        {et::bootable, 0, 0, 80},
    };
    std::size_t at = catalogSector * isoSector;
    iso[at + et::headerId] = et::validationHeader;
    iso[at + et::platformId] = et::platformX86;
    store16(iso, at + et::key, et::keyWord);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < et::entryBytes; i += 2) sum = static_cast<std::uint16_t>(sum + load16(iso, at + i));
    store16(iso, at + et::checksum, static_cast<std::uint16_t>(0x10000 - sum));
    for (const CatalogEntry& e : entries) {
        at += et::entryBytes;
        iso[at] = e.indicator;
        iso[at + 1] = e.platformOrMedia;
        store16(iso, at + et::sectionEntries, e.countOrZero);
        if (e.rba != 0) store32(iso, at + et::loadRba, e.rba);
    }
    putVolume(iso, 60, 64);
    putVolume(iso, 80, 68);
    return iso;
}

// The total sectors of the volume that suffix opens, or the refusal.
std::string opened(const std::vector<std::uint8_t>& iso, const std::string& suffix) {
    test::TempDir dir;
    std::string path = dir.file("boot.iso");
    test::writeFile(path, iso);
    DriveTable table;
    DriveSpec mapping;
    std::string error;
    char letter = 0;
    EXPECT_TRUE(parseDriveOption("C=" + path + suffix, letter, mapping, error)) << error;
    table.map('C', mapping);
    std::string refusal;
    if (table.parameterBlock(driveC, 7, refusal) == nullptr) return refusal.substr(refusal.find(".iso: ") + 6);
    std::vector<std::uint8_t> sector(512);
    if (!table.read(driveC, 0, 1, sector.data()).ok) return "(unreadable)";
    return std::to_string(load16(sector, 19)) + " sectors";
}

TEST(ElToritoCatalog, ImagesNumberedAcrossSections) {
    const std::vector<std::uint8_t> iso = isoImage();
    const std::pair<const char*, std::string> cases[] = {
        {"", "64 sectors"},
        {"@3", "64 sectors"},
        {"@4", "68 sectors"},
        {"@1", "boot image 1 (x86): not a FAT12, FAT16 or FAT32 volume: no boot sector (no jump instruction, no 55AA signature)"},
        {"@2", "boot image 2 (EFI): not a FAT12, FAT16 or FAT32 volume: no boot sector (no jump instruction, no 55AA signature)"},
        {"@5", "no boot image 5 in the El Torito boot catalog (it holds boot images 1, 2, 3 and 4)"},
    };
    for (const auto& [suffix, expected] : cases) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(opened(iso, suffix), expected);
    }
}

struct DamagedCatalog {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* reason;
};

void PrintTo(const DamagedCatalog& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t catalogAt = catalogSector * isoSector;

const DamagedCatalog damagedCatalogs[] = {
    {"ValidationHeader", [](auto& iso) { iso[catalogAt] = 2; },
     "El Torito boot catalog (sector 19): validation entry header 02h (01h expected)"},
    {"ValidationKey", [](auto& iso) { iso[catalogAt + et::key + 1] = 0; },
     "El Torito boot catalog (sector 19): validation entry without its 55h AAh key"},
    {"ValidationChecksum", [](auto& iso) { iso[catalogAt + 4] = 'X'; },
     "El Torito boot catalog (sector 19): validation entry checksum does not add up"},
    {"DefaultEntryIndicator", [](auto& iso) { iso[catalogAt + et::entryBytes] = 0x77; },
     "El Torito boot catalog (sector 19): default entry indicator 77h (88h or 00h expected)"},
    {"CatalogPastTheEnd", [](auto& iso) { store32(iso, 17 * isoSector + et::catalogSector, 500); },
     "El Torito boot catalog (sector 500): lies past the end of the image"},
    {"NoBootRecord", [](auto& iso) { iso[17 * isoSector + et::bootSystemId] = 'X'; },
     "ISO 9660 image without an El Torito boot record"},
};

class ElToritoCatalogRefused : public testing::TestWithParam<DamagedCatalog> {};

TEST_P(ElToritoCatalogRefused, NamesTheField) {
    std::vector<std::uint8_t> iso = isoImage();
    GetParam().damage(iso);
    EXPECT_EQ(opened(iso, ""), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Fields, ElToritoCatalogRefused, testing::ValuesIn(damagedCatalogs),
                         [](const testing::TestParamInfo<DamagedCatalog>& i) { return i.param.name; });

}  // namespace
}  // namespace stampel::host
