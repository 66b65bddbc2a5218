#include "image/el_torito.h"

#include <algorithm>
#include <array>

#include "base/le.h"
#include "base/number_text.h"
#include "image/image_source.h"
#include "image/partition_table.h"

namespace stampel::host {

namespace {

using Entry = std::array<std::uint8_t, eltorito::entryBytes>;

bool readSector(const ImageSource& image, std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
    bytes.assign(iso9660::sectorBytes, 0);
    if (sector >= image.size() / iso9660::sectorBytes) return false;
    return image.readAt(sector * iso9660::sectorBytes, bytes) == 0;
}

bool isDescriptor(const std::vector<std::uint8_t>& sector) {
    return std::equal(iso9660::standardIdText.begin(), iso9660::standardIdText.end(),
                      sector.begin() + iso9660::standardId);
}

bool isBootRecord(const std::vector<std::uint8_t>& sector) {
    if (load8(sector, iso9660::descriptorType) != iso9660::bootRecordType) return false;
    std::array<std::uint8_t, eltorito::bootSystemIdBytes> expected{};
    std::copy(eltorito::bootSystemIdText.begin(), eltorito::bootSystemIdText.end(), expected.begin());
    return std::equal(expected.begin(), expected.end(), sector.begin() + eltorito::bootSystemId);
}

// The catalog sector that the boot record names; false when the descriptor set has none.
bool findCatalog(const ImageSource& image, std::uint32_t& catalog) {
    std::vector<std::uint8_t> sector;
    for (std::uint64_t s = iso9660::firstDescriptorSector; readSector(image, s, sector) && isDescriptor(sector);
         ++s) {
        if (isBootRecord(sector)) {
            catalog = load32(sector, eltorito::catalogSector);
            return true;
        }
        if (load8(sector, iso9660::descriptorType) == iso9660::terminatorType) return false;
    }
    return false;
}

// The catalog's entries in order, read one at a time up to the image's end.
class CatalogReader {
public:
    CatalogReader(const ImageSource& image, std::uint32_t sector)
        : image(image), next(std::uint64_t{sector} * iso9660::sectorBytes) {}
    bool read(Entry& entry) {
        if (next > image.size() || image.size() - next < entry.size()) return false;
        if (image.readAt(next, entry) != 0) return false;
        next += entry.size();
        return true;
    }

private:
    const ImageSource& image;
    std::uint64_t next;
};

bool checkValidation(const Entry& entry, std::string& reason) {
    if (load8(entry, eltorito::headerId) != eltorito::validationHeader) {
        reason = "validation entry header " + hexByte(load8(entry, eltorito::headerId)) + " (01h expected)";
        return false;
    }
    if (load16(entry, eltorito::key) != eltorito::keyWord) {
        reason = "validation entry without its 55h AAh key";
        return false;
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < entry.size(); i += 2) sum = static_cast<std::uint16_t>(sum + load16(entry, i));
    if (sum != 0) {
        reason = "validation entry checksum does not add up";
        return false;
    }
    return true;
}

bool isBootEntry(const Entry& entry) {
    std::uint8_t i = load8(entry, eltorito::indicator);
    return i == eltorito::bootable || i == eltorito::notBootable;
}

BootImage bootImage(const Entry& entry, unsigned number, std::uint8_t platform) {
    return BootImage{number, platform,
                     std::uint64_t{load32(entry, eltorito::loadRba)} * iso9660::sectorBytes};
}

// The section entries after the default one: each header names its platform and how many
// entries follow it (extension entries aside); the last header is marked as such.
void readSections(CatalogReader& reader, std::vector<BootImage>& images) {
    Entry entry;
    while (reader.read(entry)) {
        std::uint8_t header = load8(entry, eltorito::indicator);
        if (header != eltorito::moreSections && header != eltorito::lastSection) return;
        std::uint8_t platform = load8(entry, eltorito::platformId);
        unsigned count = load16(entry, eltorito::sectionEntries);
        while (count > 0 && reader.read(entry)) {
            if (load8(entry, eltorito::indicator) == eltorito::entryExtension) continue;
            if (!isBootEntry(entry)) return;
            images.push_back(bootImage(entry, static_cast<unsigned>(images.size()) + 1, platform));
            --count;
        }
        if (header == eltorito::lastSection) return;
    }
}

}  // namespace

bool isIso9660(const ImageSource& image) {
    std::vector<std::uint8_t> sector;
    return readSector(image, iso9660::firstDescriptorSector, sector) && isDescriptor(sector);
}

bool readBootCatalog(const ImageSource& image, std::vector<BootImage>& images, std::string& reason) {
    images.clear();
    std::uint32_t catalog = 0;
    if (!findCatalog(image, catalog)) {
        reason = "ISO 9660 image without an El Torito boot record";
        return false;
    }
    CatalogReader reader(image, catalog);
    Entry validation;
    Entry initial;
    std::string fault;
    if (!reader.read(validation) || !reader.read(initial)) {
        fault = "lies past the end of the image";
    } else if (checkValidation(validation, fault) && !isBootEntry(initial)) {
        fault = "default entry indicator " + hexByte(load8(initial, eltorito::indicator)) +
                " (88h or 00h expected)";
    }
    if (!fault.empty()) {
        reason = "El Torito boot catalog (sector " + std::to_string(catalog) + "): " + fault;
        return false;
    }
    images.push_back(bootImage(initial, 1, load8(validation, eltorito::platformId)));
    readSections(reader, images);
    return true;
}

std::string platformName(std::uint8_t platform) {
    switch (platform) {
        case eltorito::platformX86: return "x86";
        case eltorito::platformPowerPc: return "PowerPC";
        case eltorito::platformMac: return "Mac";
        case eltorito::platformEfi: return "EFI";
        default: return "platform " + hexByte(platform);
    }
}

}  // namespace stampel::host
