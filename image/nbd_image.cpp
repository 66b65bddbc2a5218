// NBD sources through libnbd (a build without it has image/nbd_unavailable.cpp instead).

#include "image/nbd_image.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <libnbd.h>
#include <optional>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "image/dies_with_program.h"
#include "image/read_ahead.h"
#include "image/unique_fd.h"

namespace stampel::host {

namespace {

// No callback when a command completes: its outcome is asked for with its cookie.
constexpr nbd_completion_callback noCompletion{};

int lastErrno() {
    int error = nbd_get_errno();
    return error != 0 ? error : EIO;
}

// libnbd's last error text without its "nbd_...: " call name.
std::string lastError() {
    const char* text = nbd_get_error();
    std::string reason = text != nullptr ? text : "unknown error";
    if (auto colon = reason.find(": "); reason.rfind("nbd_", 0) == 0 && colon != std::string::npos) {
        reason.erase(0, colon + 2);
    }
    return reason;
}

class NbdImage : public ImageSource {
public:
    // handle: connected. lockedFile: the local image that a qemu-nbd of the run serves (its
    // lock held), nullptr for an export that a URI names.
    NbdImage(nbd_handle* handle, std::unique_ptr<ImageFile> lockedFile, std::string name, bool writable);
    ~NbdImage() override { close(); }

    IoStatus readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    IoStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) override;
    std::uint64_t size() const override { return bytes; }
    bool readOnly() const override { return !writable; }
    std::string whyReadOnly() const override {
        return file != nullptr ? file->whyReadOnly() : "the export is read-only";
    }
    const std::string& path() const override { return name; }
    const std::string& canonicalPath() const override {
        return file != nullptr ? file->canonicalPath() : name;
    }
    bool sameFile(dev_t device, ino_t inode) const override {
        return file != nullptr && file->sameFile(device, inode);
    }
    bool isOpen() const override { return handle != nullptr; }
    int flushAndClose() override;

private:
    // A write sent to the run's own server and not yet answered, with the bytes it sends.
    struct WriteOnItsWay {
        std::int64_t cookie = 0;
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Writes that may be on their way at once: enough that the server works through them
    // while the walk goes on, few enough that their bytes stay small.
    static constexpr std::size_t writesOnTheirWay = 32;

    IoStatus fetch(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    IoStatus sendWrite(std::uint64_t offset, std::span<const std::uint8_t> buffer);
    // Waits for the command of cookie: 0 when it succeeded, else its errno.
    int finish(std::int64_t cookie) const;
    // Waits for the oldest write on its way; a failure is kept for every later transfer.
    void finishOldestWrite() const;
    // Waits for the writes on their way that touch [offset, offset + n) and those before them.
    void finishWritesOver(std::uint64_t offset, std::size_t n) const;
    void close();

    nbd_handle* handle;
    std::unique_ptr<ImageFile> file;
    std::string name;
    bool writable;
    bool written = false;
    std::uint64_t bytes = 0;
    // Reads of the run's own server come from chunks read ahead, and its writes are sent
    // without waiting for each: nobody else writes the image while qemu-nbd holds its lock.
    // An export that a URI names may have other writers, so there every read asks the server
    // and every write is waited for.
    mutable std::optional<ReadAhead> readAhead;
    mutable std::deque<WriteOnItsWay> writes;
    mutable int writeFailure = 0;  // the errno of a write that failed on its way
};

NbdImage::NbdImage(nbd_handle* handle, std::unique_ptr<ImageFile> lockedFile, std::string name, bool writable)
    : handle(handle), file(std::move(lockedFile)), name(std::move(name)), writable(writable) {
    std::int64_t size = nbd_get_size(handle);
    bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (file == nullptr) return;
    ReadAhead::Fetches fetches;
    fetches.begin = [this](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::int64_t {
        // A read sent beside a write of the same bytes may come back with the bytes before it.
        finishWritesOver(offset, buffer.size());
        if (writeFailure != 0) return -writeFailure;
        std::int64_t cookie = nbd_aio_pread(this->handle, buffer.data(), buffer.size(), offset,
                                            noCompletion, 0);
        return cookie >= 0 ? cookie : -lastErrno();
    };
    fetches.finish = [this](std::int64_t cookie) { return finish(cookie); };
    readAhead.emplace(bytes, std::move(fetches));
}

int NbdImage::finish(std::int64_t cookie) const {
    for (;;) {
        int done = nbd_aio_command_completed(handle, static_cast<std::uint64_t>(cookie));
        if (done == 1) return 0;
        if (done < 0) return lastErrno();
        if (nbd_poll(handle, -1) < 0) return lastErrno();
    }
}

void NbdImage::finishOldestWrite() const {
    int status = finish(writes.front().cookie);
    writes.pop_front();
    // From here on every transfer fails: what the chunks hold may not be what the image holds.
    if (status != 0 && writeFailure == 0) writeFailure = status;
}

void NbdImage::finishWritesOver(std::uint64_t offset, std::size_t n) const {
    auto touches = [&](const WriteOnItsWay& w) { return w.offset < offset + n && offset < w.offset + w.bytes.size(); };
    auto last = std::find_if(writes.rbegin(), writes.rend(), touches);
    for (auto count = std::distance(last, writes.rend()); count > 0; --count) finishOldestWrite();
}

IoStatus NbdImage::fetch(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (handle == nullptr) return EBADF;
    if (offset > bytes || buffer.size() > bytes - offset) return EIO;
    if (buffer.empty()) return 0;
    if (nbd_pread(handle, buffer.data(), buffer.size(), offset, 0) != 0) return lastErrno();
    return 0;
}

IoStatus NbdImage::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (handle == nullptr) return EBADF;
    if (!readAhead) return fetch(offset, buffer);
    if (writeFailure != 0) return writeFailure;
    return readAhead->read(offset, buffer);
}

IoStatus NbdImage::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) {
    if (handle == nullptr) return EBADF;
    if (!writable) return EROFS;
    if (offset > bytes || buffer.size() > bytes - offset) return EIO;
    written = true;
    if (readAhead) return sendWrite(offset, buffer);
    if (nbd_pwrite(handle, buffer.data(), buffer.size(), offset, 0) != 0) return lastErrno();
    return 0;
}

// A write to the run's own server: sent, and its outcome checked at a later transfer or at the
// flush. The failure of any write fails the transfer that finds it, and the run with it.
IoStatus NbdImage::sendWrite(std::uint64_t offset, std::span<const std::uint8_t> buffer) {
    if (writeFailure != 0) return writeFailure;
    WriteOnItsWay& w = writes.emplace_back();
    w.offset = offset;
    w.bytes.assign(buffer.begin(), buffer.end());
    w.cookie = nbd_aio_pwrite(handle, w.bytes.data(), w.bytes.size(), offset, noCompletion, 0);
    if (w.cookie < 0) {
        writes.pop_back();
        writeFailure = lastErrno();
        return writeFailure;
    }
    readAhead->wrote(offset, buffer);
    while (writes.size() > writesOnTheirWay) finishOldestWrite();
    return writeFailure;
}

int NbdImage::flushAndClose() {
    if (handle == nullptr) return 0;
    while (!writes.empty()) finishOldestWrite();
    int error = writeFailure;
    // A server that offers no flush writes through: there is nothing to ask for.
    if (error == 0 && written && nbd_can_flush(handle) == 1 && nbd_flush(handle, 0) != 0) error = lastErrno();
    close();
    return error;
}

// Ends the connection; a qemu-nbd of the run ends with it, and the image's lock goes last.
void NbdImage::close() {
    if (handle != nullptr) {
        nbd_shutdown(handle, 0);
        // A qemu-nbd of the run that only read holds nothing to write out: it is stopped at
        // once rather than waited for while it winds down (some 7 ms of a preview).
        if (file != nullptr && !writable) nbd_kill_subprocess(handle, SIGKILL);
        nbd_close(handle);
        handle = nullptr;
    }
    if (file != nullptr) file->flushAndClose();
}

// The program file of qemu-nbd on PATH; empty when there is none.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        std::string dir = dirs.substr(from, to - from);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    return {};
}

// qemu-nbd writes why it failed to its standard error, which it gets from this program.
// During the start it goes to a file in memory instead, whose last line becomes the reason
// when the connection fails; the program's own standard error is back as the call returns.
class CapturedStderr {
public:
    CapturedStderr() : capture(::memfd_create("qemu-nbd messages", MFD_CLOEXEC)), saved(::dup(2)) {
        if (capture.isOpen() && saved.isOpen()) ::dup2(capture.get(), 2);
    }
    ~CapturedStderr() {
        if (capture.isOpen() && saved.isOpen()) ::dup2(saved.get(), 2);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // What was written so far.
    std::string text() const {
        std::string all;
        char block[4096];
        for (off_t at = 0; capture.isOpen();) {
            ssize_t n = ::pread(capture.get(), block, sizeof block, at);
            if (n <= 0) break;
            all.append(block, static_cast<std::size_t>(n));
            at += n;
        }
        return all;
    }

private:
    UniqueFd capture;
    UniqueFd saved;
};

// The last line of qemu-nbd's messages, without its "qemu-nbd: " prefix.
std::string lastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t newline = text.rfind('\n');
    std::string line = newline == std::string::npos ? text : text.substr(newline + 1);
    if (line.rfind("qemu-nbd: ", 0) == 0) line.erase(0, 10);
    return line;
}

nbd_handle* newHandle(std::string& reason) {
    nbd_handle* handle = nbd_create();
    if (handle == nullptr) reason = "cannot start libnbd: " + lastError();
    return handle;
}

// The words that start qemu-nbd on file in format.
std::vector<std::string> qemuNbdCommand(const std::string& program, const ImageFile& file, VmFormat format,
                                        bool ioUring) {
    std::vector<std::string> words = {program, std::string("--format=") + qemuFormatName(format), "--cache=writeback"};
    // A walk waits for one read at a time: io_uring takes about half the time of a round trip
    // off, against qemu's thread pool.
    if (ioUring) words.push_back("--aio=io_uring");
    if (file.readOnly()) words.push_back("--read-only");
    words.push_back("--");
    words.push_back(file.canonicalPath());
    return words;
}

// Starts words on a connected handle; nullptr with what qemu-nbd said (else libnbd's reason).
nbd_handle* startServer(std::vector<std::string> words, std::string& reason, std::string& messages) {
    nbd_handle* handle = newHandle(reason);
    if (handle == nullptr) return nullptr;
    // With structured replies qemu-nbd sends a read's bytes in pieces: a read of 64 KiB took
    // libnbd some fifty receives, and four times as long as in one simple reply. The run asks
    // its own server nothing that needs them.
    nbd_set_request_structured_replies(handle, false);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    CapturedStderr captured;
    // qemu-nbd ends when the connection closes (the end of the handle waits for it), but one
    // whose client went away before the handshake was over (this program was killed while it
    // started) would wait for another client for ever, holding the image; and a SIGTERM that
    // comes while it starts is lost. It is killed when this program ends without closing the
    // connection: a stop like a power cut, which the formats are made to come back from; the
    // stamps' sectors lie in clusters already there, written through.
    ForksDieWithProgram serverDiesWithProgram;
    if (nbd_connect_systemd_socket_activation(handle, argv.data()) == 0) return handle;
    messages = captured.text();
    std::string line = lastLineOf(messages);
    reason = line.empty() ? lastError() : line;
    nbd_close(handle);
    return nullptr;
}

// libnbd's socket activation puts the server's socket in a directory of its own
// (/tmp/libnbdXXXXXX/sock) and removes it only as the handle closes: a run killed before that
// leaves it behind. The server holds the listening socket and has its one client, so nothing
// needs the name once the connection stands; it goes at once, and libnbd finds nothing left
// to remove. Only a socket of this user named that way is touched.
void removeActivationSocket(nbd_handle* handle) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    int fd = nbd_aio_get_fd(handle);
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    constexpr std::size_t pathAt = offsetof(sockaddr_un, sun_path);
    if (address.sun_family != AF_UNIX || length <= pathAt) return;
    std::filesystem::path socket(std::string(address.sun_path, ::strnlen(address.sun_path, length - pathAt)));
    std::filesystem::path dir = socket.parent_path();
    if (socket.filename() != "sock" || dir.parent_path() != "/tmp" || dir.filename().string().rfind("libnbd", 0) != 0) {
        return;
    }
    struct stat st {};
    if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return;
    if (::unlink(socket.c_str()) == 0) ::rmdir(dir.c_str());
}

}  // namespace

std::unique_ptr<ImageSource> serveImage(std::unique_ptr<ImageFile> file, VmFormat format,
                                        std::string& reason, bool& busy) {
    std::string program = findOnPath("qemu-nbd");
    if (program.empty()) {
        reason = std::string(formatName(format)) + " image: qemu-nbd not found (install qemu-utils)";
        return nullptr;
    }
    std::string messages;
    nbd_handle* handle = startServer(qemuNbdCommand(program, *file, format, true), reason, messages);
    // Where io_uring is not to be had (an old kernel, a sandbox that forbids it): the pool.
    if (handle == nullptr && messages.find("io_uring") != std::string::npos) {
        messages.clear();
        handle = startServer(qemuNbdCommand(program, *file, format, false), reason, messages);
    }
    if (handle == nullptr) {
        // qemu's own lock: a machine or a qemu-nbd took the image after this program looked.
        busy = messages.find("Failed to get \"") != std::string::npos;
        reason = busy ? "is in use by another program"
                      : std::string("cannot open the ") + formatName(format) + " image: " + reason;
        return nullptr;
    }
    removeActivationSocket(handle);
    bool writable = !file->readOnly();
    std::string name = file->path();
    return std::make_unique<NbdImage>(handle, std::move(file), std::move(name), writable);
}

std::unique_ptr<ImageSource> connectExport(const std::string& uri, const OpenOptions& options,
                                           std::string& reason) {
    nbd_handle* handle = newHandle(reason);
    if (handle == nullptr) return nullptr;
    if (nbd_connect_uri(handle, uri.c_str()) != 0) {
        reason = "cannot connect: " + lastError();
        nbd_close(handle);
        return nullptr;
    }
    bool readOnlyExport = nbd_is_read_only(handle) == 1;
    if (options.writesExpected && readOnlyExport) {
        reason = "the export is read-only, and this run writes";
        nbd_shutdown(handle, 0);
        nbd_close(handle);
        return nullptr;
    }
    if (nbd_get_size(handle) < 0) {
        reason = "cannot read the size of the export: " + lastError();
        nbd_shutdown(handle, 0);
        nbd_close(handle);
        return nullptr;
    }
    return std::make_unique<NbdImage>(handle, nullptr, uri, options.writesExpected && !readOnlyExport);
}

}  // namespace stampel::host
