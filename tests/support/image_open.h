#pragma once
// Images opened as the host opens them, for the tests of the image layer: the file alone, or
// the volume that a drive mapping finds in it.

#include <memory>
#include <string>

#include "image/drive_table.h"
#include "image/image_file.h"

namespace stampel::test {

// Opens path read-write under an exclusive lock when writes are wanted, else read-only under a
// shared one; nullptr with the reason when it cannot.
std::unique_ptr<host::ImageFile> openImage(const std::string& path, bool writes, std::string& reason);

// Where mapping finds its volume in the image at path, read-only: "at OFFSET", or the reason
// it finds none.
std::string locatedVolume(const std::string& path, const host::DriveSpec& mapping);

}  // namespace stampel::test
