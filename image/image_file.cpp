#include "image/image_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/image_lock.h"
#include "image/io_error.h"

namespace stampel::host {

namespace {

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// Opens read-write when wanted and allowed, else read-only. Block devices get O_EXCL, so a
// mounted one (or one another program holds exclusively) is refused with EBUSY.
int openDescriptor(const std::string& path, bool blockDevice, bool wantWrite, bool& writable, int& refusal) {
    int extra = O_CLOEXEC | O_NOCTTY | (blockDevice ? O_EXCL : 0);
    if (wantWrite) {
        int fd = ::open(path.c_str(), O_RDWR | extra);
        if (fd >= 0 || !writeRefused(errno)) {
            writable = fd >= 0;
            return fd;
        }
        refusal = errno;
    }
    writable = false;
    return ::open(path.c_str(), O_RDONLY | extra);
}

bool deviceSize(int fd, std::uint64_t& bytes, std::uint32_t& logicalSector) {
    std::uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) return false;
        size = static_cast<std::uint64_t>(end);
    }
    int sectorSize = 0;
    if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize >= 512) {
        logicalSector = static_cast<std::uint32_t>(sectorSize);
    }
    bytes = size;
    return true;
}

}  // namespace

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, const OpenOptions& options,
                                           std::string& reason, bool& busy) {
    std::unique_ptr<ImageFile> file = openUnlocked(path, options.writesExpected, reason, busy);
    if (file == nullptr || !file->lock(options, reason, busy)) return nullptr;
    return file;
}

std::unique_ptr<ImageFile> ImageFile::openUnlocked(const std::string& path, bool writesExpected,
                                                   std::string& reason, bool& busy, const struct stat* known) {
    busy = false;
    struct stat st {};
    if (known != nullptr) {
        st = *known;
    } else if (::stat(path.c_str(), &st) != 0) {
        reason = "cannot open: " + because(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "cannot open: it is a directory";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        reason = "cannot open: not a regular file or block device";
        return nullptr;
    }
    std::unique_ptr<ImageFile> file(new ImageFile);
    file->isBlockDevice = S_ISBLK(st.st_mode);
    file->fd = openDescriptor(path, file->isBlockDevice, writesExpected, file->writable, file->writeRefusal);
    if (file->fd < 0) {
        busy = errno == EBUSY;
        reason = busy ? "is in use by another program" : "cannot open: " + because(errno);
        return nullptr;
    }
    if (::fstat(file->fd, &st) != 0) {
        reason = "cannot open: " + because(errno);
        return nullptr;
    }
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    file->bytes = static_cast<std::uint64_t>(st.st_size);
    if (file->isBlockDevice && !deviceSize(file->fd, file->bytes, file->logicalSector)) {
        reason = "cannot read the size of the device: " + because(errno);
        return nullptr;
    }
    file->givenPath = path;
    return file;
}

bool ImageFile::lock(const OpenOptions& options, std::string& reason, bool& busy) {
    busy = false;
    int lockError = 0;
    switch (lockImage(fd, options.writesExpected, options.lockWait, lockError)) {
        case LockOutcome::held: return true;
        case LockOutcome::busy:
            busy = true;
            reason = "is in use by another program";
            return false;
        case LockOutcome::failed:
            reason = "cannot lock: " + because(lockError);
            return false;
    }
    return false;
}

const std::string& ImageFile::canonicalPath() const {
    if (!realPath) realPath = canonical(givenPath);
    return *realPath;
}

ImageFile::~ImageFile() {
    window.unmap();
    if (fd >= 0) ::close(fd);
}

IoStatus ImageFile::readMapped(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (fd >= 0 && !isBlockDevice) {
        switch (window.read(fd, bytes, offset, buffer)) {
            case MappedWindow::Outcome::copied: nextBytes = 0; return 0;
            case MappedWindow::Outcome::failed: nextBytes = 0; return EIO;
            case MappedWindow::Outcome::notMapped: break;
        }
        if (!writable) return readWithNext(offset, buffer);
    }
    return readAt(offset, buffer);
}

// The sector after a directory sector is read next about half the time on a volume of small
// directories: one pread() for both costs less than a second one for it, and copying the
// sector that no read asks for costs little (preadv() into the caller's buffer and this one
// was slower: it costs more than the copy it saves).
IoStatus ImageFile::readWithNext(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    const std::size_t n = buffer.size();
    if (nextBytes != 0 && offset == nextOffset && n == nextBytes) {
        std::memcpy(buffer.data(), pair.data() + n, n);
        nextBytes = 0;
        return 0;
    }
    nextBytes = 0;
    if (n != aheadSector || offset > bytes || 2 * n > bytes - offset) return readExactly(offset, buffer);
    ssize_t got = ::pread(fd, pair.data(), 2 * n, static_cast<off_t>(offset));
    // A failed or short read is read again as asked, so that it fails or ends as pread() does.
    if (got < 0 || static_cast<std::size_t>(got) < n) return readExactly(offset, buffer);
    std::memcpy(buffer.data(), pair.data(), n);
    if (static_cast<std::size_t>(got) == 2 * n) {
        nextOffset = offset + n;
        nextBytes = n;
    }
    return 0;
}

IoStatus ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    nextBytes = 0;
    return readExactly(offset, buffer);
}

IoStatus ImageFile::readExactly(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (fd < 0) return EBADF;
    while (!buffer.empty()) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;  // the file ended early: it shrank while open
        buffer = buffer.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

std::string ImageFile::whyReadOnly() const {
    // EPERM is what an immutable file gives.
    if (writeRefusal == EPERM) return "the file is immutable or append-only (" + because(EPERM) + ")";
    return writeRefusal != 0 ? because(writeRefusal) : "opened read-only";
}

IoStatus ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) {
    if (fd < 0) return EBADF;
    if (!writable) return EROFS;
    while (!buffer.empty()) {
        written = true;
        ssize_t n = ::pwrite(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        buffer = buffer.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ImageFile::flushAndClose() {
    if (fd < 0) return 0;
    int error = 0;
    if (written && ::fsync(fd) != 0) error = errno;
    window.unmap();
    ::close(fd);
    fd = -1;
    return error;
}

}  // namespace stampel::host
