#pragma once
// The boot images of an ISO 9660 image, as its El Torito boot catalog lists them.

#include <cstdint>
#include <string>
#include <vector>

#include "fat/el_torito.h"

namespace stampel::host {

class ImageSource;

namespace iso9660 = fat::iso9660;
namespace eltorito = fat::eltorito;

struct BootImage {
    unsigned number = 0;      // 1: the default entry, then the section entries in catalog order
    std::uint8_t platform = 0;
    std::uint64_t offset = 0; // bytes from the start of the image
};

// True when the image holds an ISO 9660 volume descriptor.
bool isIso9660(const ImageSource& image);

// The boot images that the El Torito boot catalog lists. False with a reason when the image
// has no boot record or its catalog is damaged.
bool readBootCatalog(const ImageSource& image, std::vector<BootImage>& images, std::string& reason);

// "EFI", "x86", ... or "platform 05h", for messages.
std::string platformName(std::uint8_t platform);

}  // namespace stampel::host
