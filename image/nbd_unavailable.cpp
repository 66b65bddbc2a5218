// NBD sources in a build without libnbd: raw images open as always; the rest are refused with
// the library named.

#include "image/nbd_image.h"

namespace stampel::host {

namespace {

const char* const missing = "this build of Stampel has no NBD support; build it with libnbd (libnbd-dev)";

}  // namespace

std::unique_ptr<ImageSource> serveImage(std::unique_ptr<ImageFile>, VmFormat format, std::string& reason,
                                        bool&) {
    reason = std::string(formatName(format)) + " image: " + missing;
    return nullptr;
}

std::unique_ptr<ImageSource> connectExport(const std::string&, const OpenOptions&, std::string& reason) {
    reason = std::string("NBD URI: ") + missing;
    return nullptr;
}

}  // namespace stampel::host
