/*
 * Reads a volume's label and serial number and puts them into the heading line. The serial comes
 * from the boot sector alone, while the label is looked for in the root directory first and in the
 * boot sector after that. Nothing here reports an error: what cannot be read counts as absent.
 */
#include "ls/volume_heading.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "base/le.h"
#include "fat/boot_sector.h"
#include "fat/directory_reader.h"
#include "ls/directory.h"
#include "ls/format.h"

namespace stampel::host::ls {

namespace {

// Padded to the field's 11 bytes, because it is compared with the raw label before the blanks are
// taken off.
constexpr std::string_view noName = "NO NAME    ";

struct BootSectorNames {
    std::optional<std::uint32_t> serial;
    std::string label;  // empty: none
};

BootSectorNames bootSectorNames(fat::SectorSource& source, const fat::VolumeLayout& layout) {
    BootSectorNames names;
    std::vector<std::uint8_t> sector(layout.bytesPerSector);
    std::string failure;
    if (!source.read(0, 1, sector, failure)) return names;
    const bool fat32 = layout.isFat32();
    std::size_t signature = fat32 ? fat::bpb::fat32ExtendedSignature : fat::bpb::extendedSignature;
    // Without this signature the serial and label fields are not there, and their bytes would be
    // read as nonsense.
    if (load8(sector, signature) != fat::bpb::extendedSignatureValue) return names;
    names.serial = load32(sector, fat32 ? fat::bpb::fat32VolumeId : fat::bpb::volumeId);
    ListedEntry label;
    std::size_t at = fat32 ? fat::bpb::fat32VolumeLabel : fat::bpb::volumeLabel;
    std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(at), label.name.size(), label.name.begin());
    // Makes the entry a label, so that shortDisplayName shows it as one.
    label.attributes = entry::volumeLabel;
    if (!std::equal(label.name.begin(), label.name.end(), noName.begin())) names.label = shortDisplayName(label);
    return names;
}

// The label entry of the root directory, shown as a label; empty when there is none.
std::string rootLabel(fat::SectorSource& source, const fat::VolumeLayout& layout) {
    fat::DirectoryReader reader(source, layout, fat::DirectoryReader::Reads::bySector);
    std::string label;
    reader.read(0, [&](std::span<const std::uint8_t> e) {
        std::uint8_t attributes = load8(e, entry::attribute);
        // Long-name slots have the volume label bit set as well, so they must be ruled out before
        // that bit is tested. Returning true goes on to the next entry; the first real label ends
        // the search.
        if (load8(e, entry::name) == entry::deletedMarker || fat::isLongNameSlot(attributes) ||
            (attributes & entry::volumeLabel) == 0) {
            return true;
        }
        ListedEntry listed;
        std::copy_n(e.begin(), listed.name.size(), listed.name.begin());
        listed.attributes = attributes;
        label = shortDisplayName(listed);
        return false;
    });
    return label;
}

}  // namespace

VolumeNames volumeNames(fat::SectorSource& source, const fat::VolumeLayout& layout) {
    BootSectorNames boot = bootSectorNames(source, layout);
    std::string label = rootLabel(source, layout);
    if (label.empty()) label = boot.label;
    return VolumeNames{boot.serial, label};
}

std::string serialText(std::uint32_t serial) {
    char text[16];
    // The high half comes first: 0x62A31393 gives "62A3-1393", nine characters and the closing
    // null in a buffer of 16.
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xFFFF));
    return text;
}

std::string volumeHeading(fat::SectorSource& source, const fat::VolumeLayout& layout) {
    VolumeNames names = volumeNames(source, layout);
    std::string line = names.label.empty() ? "Volume without a label" : "Volume " + names.label;
    if (!names.serial) return line + ", no serial number";
    return line + ", serial number " + serialText(*names.serial);
}

}  // namespace stampel::host::ls
