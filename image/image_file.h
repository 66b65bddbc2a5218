#pragma once
// An image file or block device opened for the drives mapped to it: the descriptor, its lock,
// exact positioned transfers, and the flush at the end.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "image/image_lock.h"
#include "image/image_source.h"
#include "image/mapped_window.h"

namespace stampel::host {

class ImageFile : public ImageSource {
public:
    // Opens path, read-write when writes are expected and allowed, else read-only; takes the
    // lock. nullptr with a reason ("cannot open: ...", "is in use by another program") on
    // failure. busy is set when another program holds the image.
    static std::unique_ptr<ImageFile> open(const std::string& path, const OpenOptions& options,
                                           std::string& reason, bool& busy);
    // The same in two steps, so that the file's own bytes can choose the lock wait: opens
    // path without locking it (st: the stat() of path, when the caller has it already)...
    static std::unique_ptr<ImageFile> openUnlocked(const std::string& path, bool writesExpected,
                                                   std::string& reason, bool& busy,
                                                   const struct stat* st = nullptr);
    // ... then takes the lock, exclusive when writes are expected; false with the reason.
    bool lock(const OpenOptions& options, std::string& reason, bool& busy);
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    IoStatus readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    // The same through a mapped window of the file, for runs of reads near each other (the
    // sectors of a directory walk). A device is read with pread() alone, so that its read errors
    // come back as errors. Where the window does not serve a read of a file opened read-only
    // (no write of this program can follow), a read of one 512-byte sector takes the sector
    // after it along in the same system call, and the next read of the file, when it asks for
    // just that sector, is served from it: a directory walk reads the next sector of a
    // directory whenever the first held no end marker. That sector is then as the file held it
    // at the read before, a moment earlier.
    IoStatus readMapped(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    IoStatus readNear(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        return readMapped(offset, buffer);
    }
    IoStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) override;

    std::uint64_t size() const override { return bytes; }
    bool readOnly() const override { return !writable; }
    std::string whyReadOnly() const override;
    bool blockDevice() const override { return isBlockDevice; }
    // The unit of partition table sector numbers: the device's logical sector, 512 for files.
    std::uint32_t partitionUnit() const override { return logicalSector; }
    const std::string& path() const override { return givenPath; }
    // Resolved when first asked (an undo log, an NBD server): a run that needs neither
    // resolves nothing.
    const std::string& canonicalPath() const override;
    bool sameFile(dev_t device, ino_t inode) const override { return device == dev && inode == ino; }
    bool isOpen() const override { return fd >= 0; }

    // fsync when anything was written; then closes (which drops the lock). The errno of a
    // failed flush, else 0.
    int flushAndClose() override;

private:
    ImageFile() = default;
    // pread() until buffer is full; EIO when the file ends first.
    IoStatus readExactly(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // A read that the window left, of a file opened read-only: with the sector after it.
    IoStatus readWithNext(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

    int fd = -1;
    bool writable = false;
    int writeRefusal = 0;  // errno of the open for writing that failed
    bool isBlockDevice = false;
    bool written = false;
    std::uint64_t bytes = 0;
    std::uint32_t logicalSector = 512;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string givenPath;
    mutable std::optional<std::string> realPath;
    mutable MappedWindow window;
    // The last read of readWithNext and the sector after it, which the next read alone may
    // take (none when nextBytes is 0). A sector of 512 bytes holds 16 entries, and a directory
    // of a few dozen runs into its second; one of 4 KiB holds 128, and reading the next one
    // along made previews of such volumes slower.
    static constexpr std::size_t aheadSector = 512;
    mutable std::array<std::uint8_t, 2 * aheadSector> pair{};
    mutable std::uint64_t nextOffset = 0;
    mutable std::size_t nextBytes = 0;
};

}  // namespace stampel::host
