#include "support/image_open.h"

#include "image/volume.h"

namespace stampel::test {

std::unique_ptr<host::ImageFile> openImage(const std::string& path, bool writes, std::string& reason) {
    host::OpenOptions options;
    options.writesExpected = writes;
    bool busy = false;
    return host::ImageFile::open(path, options, reason, busy);
}

std::string locatedVolume(const std::string& path, const host::DriveSpec& mapping) {
    std::string reason;
    std::shared_ptr<host::ImageFile> file = openImage(path, false, reason);
    if (file == nullptr) return "cannot open: " + reason;
    std::unique_ptr<host::Volume> volume = host::locateVolume(file, mapping, reason);
    return volume == nullptr ? reason : "at " + std::to_string(volume->offset());
}

}  // namespace stampel::test
