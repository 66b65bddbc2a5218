#include "undo/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/le.h"
#include "image/checksum.h"
#include "image/drive_table.h"
#include "undo/record.h"

namespace stampel::host {

namespace {

std::string because(int error) { return std::strerror(error); }

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the new log's name durable too: the directory that holds it is flushed.
void flushDirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::unique_ptr<UndoLog> UndoLog::create(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "undo log " + path + ": cannot create: " + because(errno);
        return nullptr;
    }
    std::unique_ptr<UndoLog> log(new UndoLog);
    log->fd = fd;
    log->path = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "undo log " + path + ": not a regular file";
        return nullptr;
    }
    // Held for the run, so that two runs cannot both take the same new log.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = "undo log " + path + " is in use by another program";
        return nullptr;
    }
    if (st.st_size != 0) {
        error = "undo log " + path + ": already exists (undo or remove it first)";
        return nullptr;
    }
    if (!writeAll(fd, undofile::header()) || ::fsync(fd) != 0) {
        error = "undo log " + path + ": cannot write: " + because(errno);
        return nullptr;
    }
    flushDirectoryOf(path);
    return log;
}

UndoLog::~UndoLog() {
    if (fd >= 0) ::close(fd);
}

bool UndoLog::append(const VolumeIdentity& volume, std::uint32_t firstSector, std::uint16_t count,
                     std::span<const std::uint8_t> oldBytes,
                     std::span<const std::uint8_t> newBytes, std::string& error) {
    UndoRecord record{volume, firstSector, count,
                      std::vector<std::uint8_t>(oldBytes.begin(), oldBytes.end()),
                      std::vector<std::uint8_t>(newBytes.begin(), newBytes.end())};
    if (!writeAll(fd, undofile::encode(record)) || ::fdatasync(fd) != 0) {
        error = "undo log " + path + ": cannot write: " + because(errno);
        return false;
    }
    return true;
}

bool recordUndo(DriveTable& table, const std::string& path, std::string& error) {
    std::unique_ptr<UndoLog> log = UndoLog::create(path, error);
    if (log == nullptr) return false;
    table.setJournal(std::move(log));
    return true;
}

}  // namespace stampel::host
