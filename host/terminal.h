#pragma once
// The controlling terminal as the BIOS keyboard and screen: one keystroke at a time in raw
// mode, and the size of the window. The terminal's own mode is back in place whenever no key is
// being read, and on every way out while one is, signals included.

#include <string>

#include "machine/machine.h"

namespace stampel::host {

struct TerminalSize {
    unsigned columns = 0;
    unsigned rows = 0;
};

class Terminal {
public:
    // Opens the terminal at path (normally /dev/tty); without one, keys are Ctrl+Break.
    explicit Terminal(const std::string& path);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool available() const { return fd >= 0; }

    // Waits for one keystroke. Without a terminal, or once it has gone away, every call gives
    // Ctrl+Break (character 0, scan code 0).
    KeyPress readKey();

    // The window size of the terminal, else of fallbackFd (standard output) when that is one;
    // false when neither is a terminal.
    bool size(TerminalSize& size, int fallbackFd) const;

    // Closes the terminal; no more keys are read.
    void close();

private:
    enum class Read { data, timeout, gone };
    Read readMore(int timeoutMs);
    bool enterRawMode();
    void leaveRawMode();

    // Whether fallbackFd is a terminal, asked once: a descriptor does not become one, nor stop
    // being one, while the run holds it, and the program asks the size at every paged line.
    bool fallbackIsTerminal(int fallbackFd) const;

    int fd = -1;
    std::string pending;  // bytes read but not yet taken as keys
    mutable int fallbackAsked = -1;  // the descriptor whose answer is kept, -1 for none yet
    mutable bool fallbackTerminal = false;
};

}  // namespace stampel::host
