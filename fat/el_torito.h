#pragma once
// An ISO 9660 volume descriptor set, and the El Torito boot record and boot catalog in it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stampel::fat {

namespace iso9660 {
constexpr std::uint32_t sectorBytes = 2048;
constexpr std::uint64_t firstDescriptorSector = 16;
// Byte offsets into a volume descriptor's sector, with each field's width.
constexpr std::size_t descriptorType = 0;     // 8 bits
constexpr std::size_t standardId = 1;         // 5 bytes: standardIdText
constexpr std::string_view standardIdText = "CD001";
constexpr std::uint8_t bootRecordType = 0;
constexpr std::uint8_t terminatorType = 255;
}  // namespace iso9660

namespace eltorito {
// Byte offsets into the boot record.
constexpr std::size_t bootSystemId = 7;       // 32 bytes: bootSystemIdText, zero padded
constexpr std::size_t catalogSector = 71;     // 32 bits, 2048-byte sector of the boot catalog
// The boot system identifier as the boot record stores it, byte for byte: 23 ASCII capitals and
// blanks, the boot format's name for its own documents. Any other text means the record
// describes some other kind of boot.
inline constexpr char bootSystemIdLetters[] = {0x45, 0x4C, 0x20, 0x54, 0x4F, 0x52, 0x49, 0x54,
                                               0x4F, 0x20, 0x53, 0x50, 0x45, 0x43, 0x49, 0x46,
                                               0x49, 0x43, 0x41, 0x54, 0x49, 0x4F, 0x4E};
constexpr std::string_view bootSystemIdText(bootSystemIdLetters, sizeof bootSystemIdLetters);
static_assert(bootSystemIdText.size() == 23);
constexpr std::size_t bootSystemIdBytes = 32;

// The catalog is a run of 32-byte entries: the validation entry, the default entry, then
// sections, each a header followed by its entries. Byte offsets into one entry:
constexpr std::size_t entryBytes = 32;
constexpr std::size_t headerId = 0;           // 8 bits, validation entry: validationHeader
constexpr std::size_t platformId = 1;         // 8 bits, validation entry and section header
constexpr std::size_t checksum = 28;          // 16 bits, makes the entry's words sum to 0
constexpr std::size_t key = 30;               // 16 bits: keyWord
constexpr std::size_t indicator = 0;          // 8 bits, boot and section entries
constexpr std::size_t sectionEntries = 2;     // 16 bits, section header: entries that follow
constexpr std::size_t sectorCount = 6;        // 16 bits, boot entry: 512-byte sectors (often 0 or 1 for EFI)
constexpr std::size_t loadRba = 8;            // 32 bits, boot entry: 2048-byte sector of the image
constexpr std::uint8_t validationHeader = 0x01;
constexpr std::uint16_t keyWord = 0xAA55;     // bytes 55h AAh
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

}  // namespace stampel::fat
