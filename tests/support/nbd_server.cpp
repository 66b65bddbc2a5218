#include "support/nbd_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/child_process.h"

namespace stampel::test {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(10);

bool acceptsConnections(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool onPath(const std::string& program) {
    return runProcess({"/bin/sh", "-c", "command -v " + program}).exitCode == 0;
}

}  // namespace

NbdServer::NbdServer(const std::vector<std::string>& argv, std::string socketPath)
    : socket(std::move(socketPath)) {
    ::unlink(socket.c_str());
    pid = spawnProcess(argv);
    if (pid < 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        if (acceptsConnections(socket)) {
            ready = true;
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void NbdServer::stop() {
    if (pid < 0) return;
    ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            killAndReap(pid);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    pid = -1;
    ::unlink(socket.c_str());
}

bool qemuToolsAvailable() { return onPath("qemu-img") && onPath("qemu-nbd"); }
bool nbdkitAvailable() { return onPath("nbdkit"); }

}  // namespace stampel::test
