#include "undo/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/drive_table.h"
#include "image/io_error.h"
#include "image/unique_fd.h"
#include "image/volume.h"
#include "undo/log.h"
#include "undo/record.h"

namespace stampel::host {

namespace {

// Reads up to length bytes from where fd stands.
bool readUpTo(int fd, std::size_t length, std::vector<std::uint8_t>& bytes) {
    std::size_t done = bytes.size();
    bytes.resize(done + length);
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

// The log at path, opened without blocking (a FIFO would wait for a writer) and taken only
// when it is a regular file, so that a device without end cannot be read for ever.
UniqueFd openLog(const std::string& path, std::uint64_t& size, std::string& error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isOpen()) {
        error = "undo log " + path + ": cannot open: " + because(errno);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "undo log " + path + ": not a regular file";
        return UniqueFd();
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Refuses a log longer than any run could have written on the volume its first record names:
// one record for every sector of the root directory and the data area.
bool checkLength(const std::string& path, std::uint64_t size, std::span<const std::uint8_t> start,
                 OpenImages& images, const UndoPlace& place, const LockWait& lockWait, std::string& error) {
    VolumeIdentity id;
    if (!undofile::peekVolume(start, id)) return true;  // decoding says what is wrong with it
    std::unique_ptr<Volume> volume = openLoggedVolume(images, id, place, lockWait, false, error);
    if (volume == nullptr) return false;
    const VolumeGeometry& g = volume->geometry();
    std::uint64_t directorySectors = g.totalSectors - std::min(g.totalSectors, g.firstRootSector);
    std::uint64_t longest = undofile::longestLog(id.imagePath.size(), g.bytesPerSector, directorySectors);
    if (size > longest) {
        error = "undo log " + path + " is longer (" + std::to_string(size) +
                " bytes) than any run on " + volume->file().path() + " can write (" + std::to_string(longest) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Volume> openLoggedVolume(OpenImages& images, const VolumeIdentity& id, const UndoPlace& place,
                                         const LockWait& lockWait, bool mustBeWritable, std::string& error) {
    // The named image holds the volume where the log says, unless it is named with @N or @@OFFSET.
    DriveSpec driveSpec{id.imagePath, DriveSpec::Where::offset, 0, id.offset};
    if (place.image) {
        driveSpec.image = place.image->image;
        if (place.image->where != DriveSpec::Where::automatic) driveSpec = *place.image;
    }
    const std::string& imagePath = driveSpec.image;
    std::string reason;
    bool busy = false;
    auto file = images.open(imagePath, OpenOptions{true, namedWait(lockWait, imagePath)}, reason, busy);
    if (file == nullptr) {
        error = imagePath + (busy ? " " : ": ") + reason;
        return nullptr;
    }
    if (mustBeWritable && file->readOnly()) {
        error = imagePath + ": cannot be written";
        return nullptr;
    }
    auto volume = locateVolume(file, driveSpec, reason);
    if (volume == nullptr) error = "undo log does not match " + imagePath + ": " + reason;
    return volume;
}

bool readLog(const std::string& path, OpenImages& images, const UndoPlace& place, const LockWait& lockWait,
             std::vector<std::uint8_t>& bytes, std::string& error) {
    std::uint64_t size = 0;
    UniqueFd fd = openLog(path, size, error);
    if (!fd.isOpen()) return false;
    bytes.clear();
    bool ok = readUpTo(fd.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size, undofile::peekLength)), bytes);
    if (ok && size > bytes.size()) {
        if (!checkLength(path, size, bytes, images, place, lockWait, error)) return false;
        ok = readUpTo(fd.get(), static_cast<std::size_t>(size - bytes.size()), bytes);
    }
    if (!ok) error = "undo log " + path + ": cannot read: " + because(errno);
    return ok;
}

}  // namespace stampel::host
