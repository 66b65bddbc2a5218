#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "host/key_decoder.h"

namespace stampel::host {

namespace {

// How long the bytes of one key sequence may lie apart; an Esc followed by nothing within
// this time is the Esc key itself.
constexpr int sequenceGapMs = 50;

constexpr std::array<int, 4> fatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back; written only outside raw mode.
volatile std::sig_atomic_t rawActive = 0;
int rawFd = -1;
termios savedMode{};
std::array<struct sigaction, fatalSignals.size()> previousActions{};
int handlerUsers = 0;

void restoreAndReraise(int sig) {
    if (rawActive) {
        ::tcsetattr(rawFd, TCSANOW, &savedMode);
        rawActive = 0;
    }
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        if (fatalSignals[i] == sig) ::sigaction(sig, &previousActions[i], nullptr);
    }
    ::raise(sig);  // delivered with the previous action once this handler returns
}

void installHandlers() {
    if (handlerUsers++ > 0) return;
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        ::sigaction(fatalSignals[i], nullptr, &previousActions[i]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previousActions[i].sa_handler == SIG_IGN) continue;
        ::sigaction(fatalSignals[i], &action, nullptr);
    }
}

void removeHandlers() {
    if (--handlerUsers > 0) return;
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        ::sigaction(fatalSignals[i], &previousActions[i], nullptr);
    }
}

}  // namespace

Terminal::Terminal(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && !::isatty(fd)) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) installHandlers();
}

Terminal::~Terminal() { close(); }

void Terminal::close() {
    if (fd < 0) return;
    leaveRawMode();
    removeHandlers();
    ::close(fd);
    fd = -1;
}

bool Terminal::enterRawMode() {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return false;
    savedMode = mode;
    rawFd = fd;
    // Keys arrive one by one, unechoed, with Ctrl+C and Ctrl+Z as plain bytes. Output
    // processing stays on, so line feeds still return the cursor.
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    rawActive = 1;
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
        rawActive = 0;
        return false;
    }
    return true;
}

void Terminal::leaveRawMode() {
    if (!rawActive) return;
    ::tcsetattr(fd, TCSANOW, &savedMode);
    rawActive = 0;
}

Terminal::Read Terminal::readMore(int timeoutMs) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Read::timeout;
        if (ready < 0) return Read::gone;
        std::array<char, 64> chunk{};
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Read::gone;
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        return Read::data;
    }
}

KeyPress Terminal::readKey() {
    constexpr KeyPress ctrlBreak{0, 0};
    if (fd < 0) return ctrlBreak;
    bool raw = enterRawMode();
    KeyPress key = ctrlBreak;
    for (;;) {
        if (pending.empty() && readMore(-1) != Read::data) {
            close();  // the terminal has gone; no key will come again
            break;
        }
        KeyDecode d = decodeKey(pending, false);
        if (d.status == KeyDecode::Status::needMore) {
            Read r = readMore(sequenceGapMs);
            if (r == Read::data) continue;
            d = decodeKey(pending, true);
        }
        pending.erase(0, d.used);
        if (d.status == KeyDecode::Status::key) {
            key = d.key;
            break;
        }
    }
    // Keys typed ahead are taken in now, while the terminal still hands them over unchanged.
    if (fd >= 0) {
        while (readMore(0) == Read::data) {
        }
    }
    if (raw) leaveRawMode();
    return key;
}

bool Terminal::fallbackIsTerminal(int fallbackFd) const {
    if (fallbackAsked != fallbackFd) {
        fallbackTerminal = ::isatty(fallbackFd) != 0;
        fallbackAsked = fallbackFd;
    }
    return fallbackTerminal;
}

bool Terminal::size(TerminalSize& result, int fallbackFd) const {
    winsize ws{};
    bool known = (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0) ||
                 (fallbackIsTerminal(fallbackFd) && ::ioctl(fallbackFd, TIOCGWINSZ, &ws) == 0);
    if (!known) return false;
    result.columns = ws.ws_col;
    result.rows = ws.ws_row;
    return true;
}

}  // namespace stampel::host
