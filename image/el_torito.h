#pragma once
// The boot images of an ISO 9660 image, as its El Torito boot catalog lists them.

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::host {

class ImageFile;

namespace iso9660 {
constexpr std::uint32_t sectorBytes = 2048;
constexpr std::uint64_t firstDescriptorSector = 16;
// Volume descriptor fields (offsets into its sector).
constexpr std::size_t descriptorType = 0;     // 8 bits
constexpr std::size_t standardId = 1;         // 5 bytes: "CD001"
constexpr std::uint8_t bootRecordType = 0;
constexpr std::uint8_t terminatorType = 255;
}  // namespace iso9660

namespace eltorito {
// Boot record fields.
constexpr std::size_t bootSystemId = 7;       // 32 bytes: "EL TORITO SPECIFICATION", zero padded
constexpr std::size_t catalogSector = 71;     // 32 bits: 2048-byte sector of the boot catalog
// The catalog is a run of 32-byte entries: the validation entry, the default entry, then
// sections, each a header followed by its entries.
constexpr std::size_t entryBytes = 32;
constexpr std::size_t headerId = 0;           // 8 bits, validation entry: 01h
constexpr std::size_t platformId = 1;         // 8 bits, validation entry and section header
constexpr std::size_t checksum = 28;          // 16 bits: makes the entry's words sum to 0
constexpr std::size_t key = 30;               // 2 bytes: 55h AAh
constexpr std::size_t indicator = 0;          // 8 bits, boot and section entries
constexpr std::size_t sectionEntries = 2;     // 16 bits, section header: entries that follow
constexpr std::size_t loadRba = 8;            // 32 bits, boot entry: 2048-byte sector of the image
constexpr std::uint8_t validationHeader = 0x01;
constexpr std::uint8_t bootable = 0x88;
constexpr std::uint8_t notBootable = 0x00;
constexpr std::uint8_t moreSections = 0x90;
constexpr std::uint8_t lastSection = 0x91;
constexpr std::uint8_t entryExtension = 0x44;
constexpr std::uint8_t platformX86 = 0x00;
constexpr std::uint8_t platformPowerPc = 0x01;
constexpr std::uint8_t platformMac = 0x02;
constexpr std::uint8_t platformEfi = 0xEF;
}  // namespace eltorito

struct BootImage {
    unsigned number = 0;      // 1: the default entry, then the section entries in catalog order
    std::uint8_t platform = 0;
    std::uint64_t offset = 0; // bytes from the start of the image
};

// True when the image holds an ISO 9660 volume descriptor.
bool isIso9660(const ImageFile& image);

// The boot images that the El Torito boot catalog lists. False with a reason when the image
// has no boot record or its catalog is damaged.
bool readBootCatalog(const ImageFile& image, std::vector<BootImage>& images, std::string& reason);

// "EFI", "x86", ... or "platform 05h", for messages.
std::string platformName(std::uint8_t platform);

}  // namespace stampel::host
