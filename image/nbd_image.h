#pragma once
// Images reached over the NBD protocol through libnbd: a virtual machine's disk image, served
// for the run by a qemu-nbd that libnbd starts on a private socket (socket activation: no
// root, no kernel module) and that ends with the connection; or the export of a server that an
// NBD URI names (qemu-nbd, qemu-storage-daemon, nbdkit). A build without libnbd refuses both,
// naming the library.

#include <memory>
#include <string>

#include "image/image_file.h"
#include "image/image_source.h"
#include "image/vm_format.h"

namespace stampel::host {

// True for the URI forms libnbd connects to: nbd://, nbds://, nbd+unix://, nbds+unix://,
// nbd+vsock://, nbds+vsock://.
bool isNbdUri(const std::string& name);

// The image in file (opened and locked), in format, served by qemu-nbd: read-write when file
// is writable, else read-only. nullptr with a reason; busy is set when qemu finds the image
// held by another program.
std::unique_ptr<ImageSource> serveImage(std::unique_ptr<ImageFile> file, VmFormat format,
                                        std::string& reason, bool& busy);

// The export that uri names. A read-only export is refused when writes are expected. nullptr
// with a reason (libnbd's, when the connection fails).
std::unique_ptr<ImageSource> connectExport(const std::string& uri, const OpenOptions& options,
                                           std::string& reason);

}  // namespace stampel::host
