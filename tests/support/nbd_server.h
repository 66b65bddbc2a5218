#pragma once
// An NBD server (qemu-nbd, nbdkit) that a test starts on a Unix socket in its scratch
// directory and stops when it is done with it, within a few seconds however the server behaves.

#include <sys/types.h>

#include <string>
#include <vector>

namespace stampel::test {

class NbdServer {
public:
    // Starts argv, which must listen on socketPath, and waits (up to five seconds) until the
    // socket takes connections; started() tells whether it did.
    NbdServer(const std::vector<std::string>& argv, std::string socketPath);
    ~NbdServer() { stop(); }
    NbdServer(const NbdServer&) = delete;
    NbdServer& operator=(const NbdServer&) = delete;

    bool started() const { return ready; }
    // The URI that names the server's default export.
    std::string uri() const { return "nbd+unix:///?socket=" + socket; }
    // Ends the server: SIGTERM, and SIGKILL when it is still there after two seconds.
    void stop();

private:
    pid_t pid = -1;
    std::string socket;
    bool ready = false;
};

// qemu-nbd (qemu-utils) and nbdkit are on PATH, and qemu-img to convert images.
bool qemuToolsAvailable();
bool nbdkitAvailable();

}  // namespace stampel::test
