#pragma once
// Runs the real binary with a pseudo-terminal as its controlling terminal (where it reads keys)
// and as its standard output and error, typing each key only once the program has asked for it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stampel::test {

struct PtyOutcome {
    int exitCode = -1;   // -1: killed or timed out
    std::string screen;  // everything written to the terminal, line ends as LF
    std::string file;    // standard output, when it went to a file
};

struct PtyOptions {
    unsigned short rows = 24;  // the terminal's size, 80 columns wide
    std::string outFile;       // standard output goes here instead of the terminal when set
    int timeoutMs = 20000;
};

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PtyKey {
    std::string waitFor;  // typed once this much more of this text has appeared on the screen
    std::string bytes;    // what the terminal sends for the key
};

// Keys wait for their text on the screen, or in the output file when there is one.
inline PtyOutcome runUnderPty(const std::vector<std::string>& args, const std::vector<PtyKey>& keys,
                              const PtyOptions& options = {}) {
    PtyOutcome outcome;
    termios mode{};
    cfmakeraw(&mode);
    mode.c_oflag |= OPOST;  // the terminal's own line handling stays plain: no CR added
    mode.c_oflag &= static_cast<tcflag_t>(~ONLCR);
    int master = -1;
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = 80;
    pid_t child = forkpty(&master, nullptr, &mode, &size);
    if (child < 0) return outcome;
    if (child == 0) {
        if (!options.outFile.empty()) {
            int fd = open(options.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
            close(fd);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::size_t nextKey = 0;
    std::size_t searchFrom = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    for (;;) {
        if (!options.outFile.empty()) outcome.file = readWholeFile(options.outFile);
        const std::string& shown = options.outFile.empty() ? outcome.screen : outcome.file;
        while (nextKey < keys.size()) {
            std::size_t at = shown.find(keys[nextKey].waitFor, searchFrom);
            if (at == std::string::npos) break;
            searchFrom = at + keys[nextKey].waitFor.size();
            const std::string& b = keys[nextKey].bytes;
            if (write(master, b.data(), b.size()) != static_cast<ssize_t>(b.size())) break;
            ++nextKey;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) break;  // the program has ended and the terminal is gone
        outcome.screen.append(chunk, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (!options.outFile.empty()) outcome.file = readWholeFile(options.outFile);
    return outcome;
}

}  // namespace stampel::test
