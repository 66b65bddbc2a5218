#pragma once
// What a volume reads and writes through: an image file or block device (image/image_file.h),
// or a virtual machine's disk image or network block device reached over NBD
// (image/nbd_image.h). Everything above it (partition tables, boot catalogs, volumes, the undo
// log) sees bytes at offsets and nothing of where they come from.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

#include "image/image_lock.h"

namespace stampel::host {

struct OpenOptions {
    bool writesExpected = true;  // read-write and an exclusive lock; else read-only, shared
    LockWait lockWait;           // how long to wait for another program's lock; 0 s: no wait
};

// Outcome of a positioned transfer: 0, or the errno of the failure (EIO for a short transfer).
using IoStatus = int;

class ImageSource {
public:
    virtual ~ImageSource() = default;

    virtual IoStatus readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
    // The same, for runs of reads near each other (the sectors of a directory walk), which a
    // source may serve from a window or a read-ahead of its own.
    virtual IoStatus readNear(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
        return readAt(offset, buffer);
    }
    virtual IoStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) = 0;

    virtual std::uint64_t size() const = 0;
    virtual bool readOnly() const = 0;
    // Why a source that writes were expected of opened read-only, for the refusal of a run
    // that writes.
    virtual std::string whyReadOnly() const { return "opened read-only"; }
    virtual bool blockDevice() const { return false; }
    // The unit of partition table sector numbers: the device's logical sector, 512 for images.
    virtual std::uint32_t partitionUnit() const { return 512; }
    // The name it was opened by, and the one that names it in an undo log.
    virtual const std::string& path() const = 0;
    virtual const std::string& canonicalPath() const = 0;
    // True when it is the file with this device and inode number.
    virtual bool sameFile(dev_t device, ino_t inode) const = 0;
    virtual bool isOpen() const = 0;

    // Makes what was written stable (fsync, an NBD flush) when anything was; then closes,
    // which drops the lock. The errno of a failed flush, else 0.
    virtual int flushAndClose() = 0;
};

// Opens the image at path (a file, a block device, a virtual machine's disk image) or the
// export that an NBD URI names. nullptr with a reason on failure; busy is set when another
// program holds the image.
std::unique_ptr<ImageSource> openImageSource(const std::string& path, const OpenOptions& options,
                                             std::string& reason, bool& busy);

// The images opened so far, one source (and one lock) per image however many drives map into
// it: two descriptors of one file would each want the lock and refuse each other.
class OpenImages {
public:
    std::shared_ptr<ImageSource> open(const std::string& path, const OpenOptions& options,
                                      std::string& reason, bool& busy);
    const std::vector<std::shared_ptr<ImageSource>>& all() const { return sources; }

private:
    std::vector<std::shared_ptr<ImageSource>> sources;
};

}  // namespace stampel::host
