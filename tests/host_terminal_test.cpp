#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "host/host_machine.h"

namespace stampel::host {
namespace {

// A pseudo-terminal: the test types on the master side, the machine reads the slave as its tty.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slavePath;
    Pty() {
        char name[128];
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void type(const std::string& bytes) const {
        EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void resize(unsigned short rows, unsigned short columns) const {
        winsize ws{};
        ws.ws_row = rows;
        ws.ws_col = columns;
        EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
    }
    termios mode() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave, &t), 0);
        return t;
    }
    bool raw() const { return (mode().c_lflag & ICANON) == 0; }
    // Keys typed before the program waits for one would meet the terminal's line editing.
    bool waitUntilRaw() const {
        for (int i = 0; i < 1000 && !raw(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return raw();
    }
};

// Types bytes once the machine waits for a key.
std::thread typeWhenWaiting(const Pty& pty, std::string bytes) {
    return std::thread([&pty, bytes] {
        EXPECT_TRUE(pty.waitUntilRaw());
        pty.type(bytes);
    });
}

// A key that never comes would block the suite: the alarm ends it with a clear cause instead.
class HostTerminal : public ::testing::Test {
protected:
    void SetUp() override { ::alarm(30); }
    void TearDown() override { ::alarm(0); }
};

HostSetup onTerminal(const Pty& pty, int out) {
    HostSetup s;
    s.terminalPath = pty.slavePath;
    s.outputFd = out;
    s.consoleFd = out;
    return s;
}

struct NullOutput {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~NullOutput() { ::close(fd); }
};

struct Key {
    std::uint8_t character;
    std::uint8_t scanCode;
    bool operator==(const Key&) const = default;
};

Key read(HostMachine& m) {
    KeyPress k = m.readKey();
    return Key{k.character, k.scanCode};
}

TEST_F(HostTerminal, KeysTypedOnTheTerminalReachReadKey) {
    Pty pty;
    NullOutput out;
    DriveTable drives;
    HostMachine m(onTerminal(pty, out.fd), drives);
    // Several keys at once, as a fast typist or a paste delivers them.
    std::thread typist = typeWhenWaiting(pty, "\x1B[Fj\r\x1BOP\x03 \xC3\xA9\x7F\x1B[6~");
    const std::vector<Key> expected = {{0, 0x4F}, {'j', 0}, {13, 0}, {0, 0x3B}, {3, 0},
                                       {' ', 0}, {0x82, 0},  {8, 0},  {0, 0x51}};
    EXPECT_EQ(read(m), expected[0]);
    typist.join();
    // The rest were typed ahead: they come one per read, as typed.
    for (std::size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(read(m), expected[i]) << i;
}

TEST_F(HostTerminal, ALoneEscIsTheEscKey) {
    Pty pty;
    NullOutput out;
    DriveTable drives;
    HostMachine m(onTerminal(pty, out.fd), drives);
    std::thread esc = typeWhenWaiting(pty, "\x1B");
    EXPECT_EQ(read(m), (Key{27, 0}));
    esc.join();
    // A sequence whose bytes come a little apart is still one key.
    std::thread typist([&] {
        EXPECT_TRUE(pty.waitUntilRaw());
        pty.type("\x1B[");
        pty.type("4~");
    });
    EXPECT_EQ(read(m), (Key{0, 0x4F}));
    typist.join();
}

TEST_F(HostTerminal, RawOnlyWhileAKeyIsAwaited) {
    Pty pty;
    NullOutput out;
    DriveTable drives;
    termios before = pty.mode();
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    HostMachine m(onTerminal(pty, out.fd), drives);
    bool rawWhileWaiting = false;
    std::thread typist([&] {
        rawWhileWaiting = pty.waitUntilRaw();
        EXPECT_EQ(pty.mode().c_lflag & (ECHO | ISIG), 0u);
        pty.type("x");
    });
    EXPECT_EQ(read(m), (Key{'x', 0}));
    typist.join();
    EXPECT_TRUE(rawWhileWaiting);
    termios after = pty.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    m.programEnd(0, {});
    EXPECT_EQ(pty.mode().c_lflag, before.c_lflag);
}

TEST_F(HostTerminal, ATerminalThatGoesAwayGivesCtrlBreak) {
    Pty pty;
    NullOutput out;
    DriveTable drives;
    HostMachine m(onTerminal(pty, out.fd), drives);
    ::close(pty.master);
    pty.master = -1;
    EXPECT_EQ(read(m), (Key{0, 0}));
    EXPECT_EQ(read(m), (Key{0, 0}));
}

TEST_F(HostTerminal, ScreenSizeFromTheTerminal) {
    struct Case {
        unsigned short rows, columns;
        std::uint8_t videoColumns, lastRow;
    };
    const std::vector<Case> cases = {
        {25, 80, 80, 24}, {50, 132, 132, 49}, {1, 40, 40, 0},
        {300, 300, 255, 255}, {0, 0, 80, 24},  // a terminal that keeps no size: the PC screen
    };
    for (const Case& c : cases) {
        Pty pty;
        NullOutput out;
        DriveTable drives;
        pty.resize(c.rows, c.columns);
        HostMachine m(onTerminal(pty, out.fd), drives);
        EXPECT_EQ(m.videoColumns(), c.videoColumns) << c.rows << "x" << c.columns;
        EXPECT_EQ(m.lastTextRow(), c.lastRow) << c.rows << "x" << c.columns;
    }
    // The last row is read afresh: a window that grows gives longer pages at once.
    Pty pty;
    NullOutput out;
    DriveTable drives;
    pty.resize(25, 80);
    HostMachine m(onTerminal(pty, out.fd), drives);
    EXPECT_EQ(m.lastTextRow(), 24);
    pty.resize(43, 80);
    EXPECT_EQ(m.lastTextRow(), 42);
}

// A signal while a key is awaited puts the terminal back before the process ends by it.
TEST_F(HostTerminal, SignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        Pty pty;
        termios before = pty.mode();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            NullOutput out;
            DriveTable drives;
            HostMachine m(onTerminal(pty, out.fd), drives);
            m.readKey();
            ::_exit(99);
        }
        EXPECT_TRUE(pty.waitUntilRaw()) << sig;
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_EQ(pty.mode().c_lflag, before.c_lflag) << sig;
    }
}

// The real binary under a pseudo-terminal as its controlling terminal: output arrives
// converted, and the terminal's mode is as it was once the program has ended.
struct TerminalRun {
    std::string screen;
    int status = -1;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, termios& modeAfter) {
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
    if (child == 0) {
        std::vector<char*> argv;
        std::string binary = STAMPEL_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    // The master keeps the mode; read it while the slave side is still open.
    char chunk[4096];
    bool keyTyped = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        run.screen.append(chunk, static_cast<std::size_t>(n));
        // The synopsis fills the 25 rows and pauses; a page key lets it finish.
        if (!keyTyped && run.screen.find("[j] & [k]=line --") != std::string::npos) {
            keyTyped = ::write(master, "q", 1) == 1;
        }
    }
    ::waitpid(child, &run.status, 0);
    ::tcgetattr(master, &modeAfter);
    ::close(master);
    return run;
}

TEST_F(HostTerminal, TheBinaryLeavesTheTerminalAsItFoundIt) {
    termios after{};
    TerminalRun r = runOnTerminal({}, after);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ISIG, 0u);
    // Lines reach the terminal as LF, which the terminal itself shows as CR LF.
    EXPECT_EQ(r.screen.find("\r\r\n"), std::string::npos);
    EXPECT_NE(r.screen.find("\r\n"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace stampel::host
