// NBD sources through libnbd (a build without it has image/nbd_unavailable.cpp instead).

#include "image/nbd_image.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <libnbd.h>
#include <optional>
#include <vector>

#include "image/qemu_nbd_server.h"
#include "image/read_ahead.h"

namespace stampel::host {

namespace {

// No callback when a command completes: its outcome is asked for with its cookie.
constexpr nbd_completion_callback noCompletion{};

int lastErrno() {
    int error = nbd_get_errno();
    return error != 0 ? error : EIO;
}

class NbdImage : public ImageSource {
public:
    // handle: connected. lockedFile: the local image that a qemu-nbd of the run serves (its
    // lock held), nullptr for an export that a URI names. moreReaders: connections to more
    // servers of a read-only run on the same image, which fetch chunks too.
    NbdImage(nbd_handle* handle, std::unique_ptr<ImageFile> lockedFile, std::string name, bool writable,
             std::vector<nbd_handle*> moreReaders = {});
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
    // Waits for the command of cookie on connection: 0 when it succeeded, else its errno.
    int finish(nbd_handle* connection, std::int64_t cookie) const;
    // Waits for the oldest write on its way; a failure is kept for every later transfer.
    void finishOldestWrite() const;
    // Waits for the writes on their way that touch [offset, offset + n) and those before them.
    void finishWritesOver(std::uint64_t offset, std::size_t n) const;
    void close();

    nbd_handle* handle;
    // The connections that fetch chunks, handle first: chunk k comes through the k-th modulo
    // their number.
    std::vector<nbd_handle*> readers;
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

NbdImage::NbdImage(nbd_handle* handle, std::unique_ptr<ImageFile> lockedFile, std::string name, bool writable,
                   std::vector<nbd_handle*> moreReaders)
    : handle(handle), readers{handle}, file(std::move(lockedFile)), name(std::move(name)), writable(writable) {
    readers.insert(readers.end(), moreReaders.begin(), moreReaders.end());
    std::int64_t size = nbd_get_size(handle);
    bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (file == nullptr) return;
    ReadAhead::Fetches fetches;
    fetches.begin = [this](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::int64_t {
        // A read sent beside a write of the same bytes may come back with the bytes before it.
        finishWritesOver(offset, buffer.size());
        if (writeFailure != 0) return -writeFailure;
        const std::int64_t n = static_cast<std::int64_t>(readers.size());
        const std::int64_t reader = static_cast<std::int64_t>(offset / ReadAhead::chunkBytes) % n;
        std::int64_t cookie = nbd_aio_pread(readers[static_cast<std::size_t>(reader)], buffer.data(),
                                            buffer.size(), offset, noCompletion, 0);
        return cookie >= 0 ? cookie * n + reader : -lastErrno();
    };
    fetches.finish = [this](std::int64_t ticket) {
        const std::int64_t n = static_cast<std::int64_t>(readers.size());
        return finish(readers[static_cast<std::size_t>(ticket % n)], ticket / n);
    };
    readAhead.emplace(bytes, std::move(fetches));
}

int NbdImage::finish(nbd_handle* connection, std::int64_t cookie) const {
    for (;;) {
        int done = nbd_aio_command_completed(connection, static_cast<std::uint64_t>(cookie));
        if (done == 1) return 0;
        if (done < 0) return lastErrno();
        if (nbd_poll(connection, -1) < 0) return lastErrno();
    }
}

void NbdImage::finishOldestWrite() const {
    int status = finish(handle, writes.front().cookie);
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

// Ends the connections; a qemu-nbd of the run ends with its own, and the image's lock goes last.
void NbdImage::close() {
    if (handle != nullptr) {
        if (file != nullptr && !writable) {
            // The servers of a run that only read hold nothing to write out: they are stopped
            // at once rather than waited for while they wind down (some 7 ms of a preview).
            stopServers(readers);
        } else {
            nbd_shutdown(handle, 0);
            nbd_close(handle);
        }
        handle = nullptr;
        readers.clear();
    }
    if (file != nullptr) file->flushAndClose();
}

}  // namespace

// The servers that a read-only run starts on its image. One qemu-nbd answers its requests one
// after another on one CPU, and a preview of a large tree waits for it: on a 500 MB FAT16
// volume as qcow2 (819 chunks of 64 KiB fetched) the waits for chunks came to 25-30 ms with one
// server and 15-20 ms with two, which start side by side in the time of one. A writing run has
// one: a second server's view of the image's metadata would not follow the first one's writes.
constexpr std::size_t readOnlyServers = 2;

std::unique_ptr<ImageSource> serveImage(std::unique_ptr<ImageFile> file, VmFormat format,
                                        std::string& reason, bool& busy) {
    std::string program = findOnPath("qemu-nbd");
    if (program.empty()) {
        reason = std::string(formatName(format)) + " image: qemu-nbd not found (install qemu-utils)";
        return nullptr;
    }
    std::vector<nbd_handle*> more;
    if (file->readOnly()) {
        // Begun first, they start while the first server does.
        for (std::size_t i = 1; i < readOnlyServers; ++i) {
            if (nbd_handle* server = beginServer(qemuNbdCommand(program, *file, format, true))) more.push_back(server);
        }
    }
    std::string messages;
    nbd_handle* handle = startServer(qemuNbdCommand(program, *file, format, true), reason, messages);
    // Where io_uring is not to be had (an old kernel, a sandbox that forbids it): the pool.
    if (handle == nullptr && messages.find("io_uring") != std::string::npos) {
        messages.clear();
        handle = startServer(qemuNbdCommand(program, *file, format, false), reason, messages);
    }
    if (handle == nullptr) {
        stopServers(more);
        // qemu's own lock: a machine or a qemu-nbd took the image after this program looked.
        busy = messages.find("Failed to get \"") != std::string::npos;
        reason = busy ? "is in use by another program"
                      : std::string("cannot open the ") + formatName(format) + " image: " + reason;
        return nullptr;
    }
    // A server that did not come up is done without: the first one serves every read alone.
    std::erase_if(more, [](nbd_handle* server) { return !finishServer(server); });
    bool writable = !file->readOnly();
    std::string name = file->path();
    return std::make_unique<NbdImage>(handle, std::move(file), std::move(name), writable, std::move(more));
}

std::unique_ptr<ImageSource> connectExport(const std::string& uri, const OpenOptions& options,
                                           std::string& reason) {
    nbd_handle* handle = newNbdHandle(reason);
    if (handle == nullptr) return nullptr;
    if (nbd_connect_uri(handle, uri.c_str()) != 0) {
        reason = "cannot connect: " + lastNbdError();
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
        reason = "cannot read the size of the export: " + lastNbdError();
        nbd_shutdown(handle, 0);
        nbd_close(handle);
        return nullptr;
    }
    return std::make_unique<NbdImage>(handle, nullptr, uri, options.writesExpected && !readOnlyExport);
}

}  // namespace stampel::host
