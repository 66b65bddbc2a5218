#include "image/qemu_nbd_server.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <libnbd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "image/dies_with_program.h"
#include "image/unique_fd.h"

namespace stampel::host {

namespace {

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

// The directory of a socket named as libnbd names its activation sockets, /tmp/libnbdXXXXXX/sock;
// empty for any other name.
std::string activationSocketDir(std::string_view socket) {
    constexpr std::string_view dirPrefix = "/tmp/libnbd", leaf = "/sock";
    if (!socket.starts_with(dirPrefix) || !socket.ends_with(leaf)) return {};
    const std::string_view dir = socket.substr(0, socket.size() - leaf.size());
    if (dir.size() < dirPrefix.size() || dir.find('/', dirPrefix.size()) != std::string_view::npos) return {};
    return std::string(dir);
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
    const std::string socket(address.sun_path, ::strnlen(address.sun_path, length - pathAt));
    const std::string dir = activationSocketDir(socket);
    if (dir.empty()) return;
    struct stat st {};
    if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return;
    if (::unlink(socket.c_str()) == 0) ::rmdir(dir.c_str());
}

// The words as the NULL-ended array of C strings that libnbd takes; valid while words lives.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// A handle for the run's own server. With structured replies qemu-nbd sends a read's bytes in
// pieces: a read of 64 KiB took libnbd some fifty receives, and four times as long as in one
// simple reply. The run asks its own server nothing that needs them.
nbd_handle* serverHandle(std::string& reason) {
    nbd_handle* handle = newNbdHandle(reason);
    if (handle != nullptr) nbd_set_request_structured_replies(handle, false);
    return handle;
}

// Starts words on a new handle (libnbd forks and runs them on the socket) without waiting for
// the connection; nullptr with the reason when they could not be started. qemu-nbd ends when
// the connection closes (the end of the handle waits for it), but one whose client went away
// before the handshake was over (this program was killed while it started) would wait for
// another client for ever, holding the image; and a SIGTERM that comes while it starts is lost.
// It is killed when this program ends without closing the connection: a stop like a power cut,
// which the formats are made to come back from; the stamps' sectors lie in clusters already
// there, written through.
nbd_handle* launch(std::vector<std::string>& words, std::string& reason) {
    nbd_handle* handle = serverHandle(reason);
    if (handle == nullptr) return nullptr;
    std::vector<char*> argv = argvOf(words);
    ForksDieWithProgram serverDiesWithProgram;
    if (nbd_aio_connect_systemd_socket_activation(handle, argv.data()) == 0) return handle;
    reason = lastNbdError();
    nbd_close(handle);
    return nullptr;
}

// Waits for the handshake of a launched server: true when the connection stands.
bool connected(nbd_handle* handle) {
    while (nbd_aio_is_connecting(handle) == 1) {
        if (nbd_poll(handle, -1) < 0) break;
    }
    return nbd_aio_is_ready(handle) == 1;
}

}  // namespace

// libnbd's last error text without its "nbd_...: " call name.
std::string lastNbdError() {
    const char* text = nbd_get_error();
    std::string reason = text != nullptr ? text : "unknown error";
    if (auto colon = reason.find(": "); reason.rfind("nbd_", 0) == 0 && colon != std::string::npos) {
        reason.erase(0, colon + 2);
    }
    return reason;
}

nbd_handle* newNbdHandle(std::string& reason) {
    nbd_handle* handle = nbd_create();
    if (handle == nullptr) reason = "cannot start libnbd: " + lastNbdError();
    return handle;
}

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

nbd_handle* startServer(std::vector<std::string> words, std::string& reason, std::string& messages) {
    CapturedStderr captured;
    nbd_handle* handle = launch(words, reason);
    if (handle == nullptr) return nullptr;
    if (connected(handle)) {
        removeActivationSocket(handle);
        return handle;
    }
    messages = captured.text();
    std::string line = lastLineOf(messages);
    reason = line.empty() ? lastNbdError() : line;
    nbd_close(handle);
    return nullptr;
}

nbd_handle* beginServer(std::vector<std::string> words) {
    // What it says goes nowhere: a server begun this way is one the run can do without.
    CapturedStderr captured;
    std::string reason;
    return launch(words, reason);
}

bool finishServer(nbd_handle* handle) {
    if (connected(handle)) {
        removeActivationSocket(handle);
        return true;
    }
    stopServers({&handle, 1});
    return false;
}

void stopServers(std::span<nbd_handle* const> handles) {
    for (nbd_handle* handle : handles) {
        nbd_shutdown(handle, 0);
        nbd_kill_subprocess(handle, SIGKILL);
    }
    for (nbd_handle* handle : handles) nbd_close(handle);
}

}  // namespace stampel::host
