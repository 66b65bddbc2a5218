#include "undo/log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "image/drive_table.h"
#include "image/io_error.h"
#include "image/unique_fd.h"
#include "undo/record.h"

namespace stampel::host {

namespace {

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

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the new log's name durable too: the directory that holds it is flushed.
void flushDirectoryOf(const std::string& path) {
    std::string dir = directoryOf(path);
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());
}

// Why path cannot take a new log, or empty: it must be a regular file that is empty, or a
// name that can be made in a directory that exists.
std::string refusalOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "undo log " + path + ": not a regular file";
        if (st.st_size != 0) return "undo log " + path + ": already exists (undo or remove it first)";
        return {};
    }
    if (errno != ENOENT) return "undo log " + path + ": cannot create: " + because(errno);
    std::string dir = directoryOf(path);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return "undo log " + path + ": cannot create: " + because(errno);
    }
    return {};
}

}  // namespace

std::unique_ptr<UndoLog> UndoLog::create(const std::string& path, bool allStamps, std::string& error) {
    error = refusalOf(path);
    if (!error.empty()) return nullptr;
    std::unique_ptr<UndoLog> log(new UndoLog);
    log->path = path;
    log->allStamps = allStamps;
    return log;
}

bool UndoLog::open(std::string& error) {
    // Without blocking: a FIFO put in the log's place would otherwise wait for a reader.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
    if (!fd.isOpen()) {
        error = "undo log " + path + ": cannot create: " + because(errno);
        return false;
    }
    error = startLog(fd.get());
    if (!error.empty()) return false;
    logFd = std::move(fd);
    flushDirectoryOf(path);
    return true;
}

std::string UndoLog::startLog(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "undo log " + path + ": not a regular file";
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Held for the run, so that two runs cannot both take the same new log.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return "undo log " + path + " is in use by another program";
    }
    if (st.st_size != 0) return "undo log " + path + ": already exists (undo or remove it first)";
    if (!writeAll(fd, undofile::header(allStamps)) || ::fsync(fd) != 0) {
        return "undo log " + path + ": cannot write: " + because(errno);
    }
    return {};
}

UndoLog::~UndoLog() = default;

bool UndoLog::append(const VolumeIdentity& volume, std::uint32_t firstSector, std::uint16_t count,
                     std::span<const std::uint8_t> oldBytes,
                     std::span<const std::uint8_t> newBytes, std::string& error) {
    // Made at the first write, so that a run that writes nothing leaves no log behind.
    if (!logFd.isOpen() && !open(error)) return false;
    UndoRecord record{volume, firstSector, count,
                      std::vector<std::uint8_t>(oldBytes.begin(), oldBytes.end()),
                      std::vector<std::uint8_t>(newBytes.begin(), newBytes.end())};
    if (!writeAll(logFd.get(), undofile::encode(record)) || ::fdatasync(logFd.get()) != 0) {
        error = "undo log " + path + ": cannot write: " + because(errno);
        return false;
    }
    ++records;
    return true;
}

bool UndoLog::close(std::string& error) {
    if (!logFd.isOpen()) return true;
    if (!writeAll(logFd.get(), undofile::encodeClosing(records)) || ::fdatasync(logFd.get()) != 0) {
        error = "undo log " + path + ": cannot write its closing record: " + because(errno);
        return false;
    }
    return true;
}

bool recordUndo(DriveTable& table, const std::string& path, bool allStamps, std::string& error) {
    std::unique_ptr<UndoLog> log = UndoLog::create(path, allStamps, error);
    if (log == nullptr) return false;
    table.setJournal(std::move(log));
    return true;
}

}  // namespace stampel::host
