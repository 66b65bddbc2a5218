// Locks on images: flock as mtools takes it, byte-range locks as QEMU takes them, O_EXCL on
// block devices; how long to wait for them (--lock-timeout, else MTOOLS_LOCK_TIMEOUT as mtools
// takes it), and the one line that says so while a run waits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/drive_table.h"
#include "image/lock_timeout.h"
#include "support/child_process.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

using test::TempDir;

constexpr std::uint8_t driveC = 2;

struct LockFixture : ::testing::Test {
    TempDir dir;
    std::string image = dir.file("lock.img");
    void SetUp() override { test::FatImage(test::floppy144()).save(image); }

    // Opens the image in a table of its own; the refusal, empty when it opened.
    std::string openWith(DriveTable& table, bool writes, int timeout = 0) {
        table.setWritesExpected(writes);
        table.setLockTimeout(timeout);
        table.map('C', DriveSpec{image, DriveSpec::Where::automatic, 0, 0});
        std::string refusal;
        if (table.parameterBlock(driveC, 7, refusal) != nullptr) return "";
        return refusal.empty() ? "(no reason)" : refusal;
    }
    std::string busy() const { return "C: " + image + " is in use by another program"; }
};

// Another process that holds a lock until told to go (by closing the pipe).
struct LockHolder {
    pid_t pid = -1;
    int release = -1;

    // how: 'x' flock exclusive, 's' flock shared, 'o' OFD read lock on byte 100 (as QEMU),
    // 'p' POSIX write lock on the whole file. holdMs > 0: let go by itself after that long.
    LockHolder(const std::string& path, char how, int holdMs = 0) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            int fd = ::open(path.c_str(), O_RDWR);
            bool ok = fd >= 0;
            struct flock fl {};
            fl.l_whence = SEEK_SET;
            if (how == 'x') ok = ok && ::flock(fd, LOCK_EX) == 0;
            if (how == 's') ok = ok && ::flock(fd, LOCK_SH) == 0;
            if (how == 'o') {
                fl.l_type = F_RDLCK;
                fl.l_start = 100;
                fl.l_len = 1;
                ok = ok && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
            }
            if (how == 'p') {
                fl.l_type = F_WRLCK;
                ok = ok && ::fcntl(fd, F_SETLK, &fl) == 0;
            }
            char c = ok ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            if (holdMs > 0) {
                ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            } else {
                (void)!::read(go[0], &c, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release = go[1];
        char c = 'n';
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        if (c != 'y') ADD_FAILURE() << "the other process could not take its lock";
    }
    ~LockHolder() {
        if (release >= 0) ::close(release);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(LockFixture, WritersExcludeEveryoneReadersShare) {
    struct Case {
        const char* name;
        bool firstWrites, secondWrites, secondOpens;
    } cases[] = {
        {"writerThenWriter", true, true, false},
        {"writerThenReader", true, false, false},
        {"readerThenWriter", false, true, false},
        {"readerThenReader", false, false, true},
    };
    for (const Case& c : cases) {
        DriveTable first, second;
        ASSERT_EQ(openWith(first, c.firstWrites), "") << c.name;
        std::string refusal = openWith(second, c.secondWrites);
        EXPECT_EQ(refusal, c.secondOpens ? "" : busy()) << c.name;
    }
}

TEST_F(LockFixture, CloseAllLetsGo) {
    DriveTable first, second;
    ASSERT_EQ(openWith(first, true), "");
    std::string failure;
    ASSERT_TRUE(first.closeAll(failure));
    EXPECT_EQ(openWith(second, true), "");
}

TEST_F(LockFixture, OtherProgramsLocks) {
    struct Case {
        const char* name;
        char how;
        bool writes;
        bool opens;
    } cases[] = {
        {"flockExclusiveAgainstReader", 'x', false, false},
        {"flockSharedAgainstWriter", 's', true, false},
        {"flockSharedAgainstReader", 's', false, true},
        {"ofdLockAgainstWriter", 'o', true, false},
        {"ofdLockAgainstReader", 'o', false, false},
        {"posixLockAgainstWriter", 'p', true, false},
    };
    for (const Case& c : cases) {
        LockHolder other(image, c.how);
        DriveTable table;
        EXPECT_EQ(openWith(table, c.writes), c.opens ? "" : busy()) << c.name;
    }
}

TEST_F(LockFixture, WaitsForALockThatGoesAway) {
    for (char how : {'x', 'o'}) {
        LockHolder other(image, how, 300);
        DriveTable table;
        EXPECT_EQ(openWith(table, true, 20), "") << how;
    }
}

TEST_F(LockFixture, GivesUpAfterTheTimeout) {
    LockHolder other(image, 'x');
    DriveTable table;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openWith(table, true, 1), busy());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(LockFixture, SaysOnceWhichImageItWaitsForAndHowLong) {
    struct Case {
        const char* name;
        bool locked;
        int timeout;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"a wait of 20 seconds", true, 20, {"C: " + image + " is locked by another program; waiting up to 20 seconds"}},
        {"no wait at all", true, 0, {}},
        {"nobody holds it", false, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LockHolder> other;
        if (c.locked) other.emplace(image, 'x', 300);
        DriveTable table;
        std::vector<std::string> notices;
        table.setLockWaitNotice([&](const std::string& line) { notices.push_back(line); });
        std::string refusal = openWith(table, true, c.timeout);
        EXPECT_EQ(refusal, c.locked && c.timeout == 0 ? busy() : "");
        EXPECT_EQ(notices, c.notices);
    }
}

TEST(LockTimeout, TheOptionThenMtoolsVariableThenThirtySeconds) {
    struct Case {
        const char* name;
        std::optional<int> option;
        const char* variable;  // nullptr: not set
        bool ok;
        int seconds;
        const char* error;
    };
    const Case cases[] = {
        {"neither", std::nullopt, nullptr, true, 30, ""},
        {"the variable", std::nullopt, "5", true, 5, ""},
        {"the variable at 0: no wait", std::nullopt, "0", true, 0, ""},
        {"the option over the variable", 2, "5", true, 2, ""},
        {"the option of 0 over the variable", 0, "5", true, 0, ""},
        {"an empty variable is not set", std::nullopt, "", true, 30, ""},
        {"the option over a variable it need not read", 7, "soon", true, 7, ""},
        {"a variable that is no number", std::nullopt, "soon",  false, 0,
         "MTOOLS_LOCK_TIMEOUT takes whole seconds from 0 to 999999, for example 5, not \"soon\""},
        {"a negative variable", std::nullopt, "-1", false, 0,
         "MTOOLS_LOCK_TIMEOUT takes whole seconds from 0 to 999999, for example 5, not \"-1\""},
        {"a variable too large", std::nullopt, "1234567", false, 0,
         "MTOOLS_LOCK_TIMEOUT takes whole seconds from 0 to 999999, for example 5, not \"1234567\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int seconds = -1;
        std::string error;
        EXPECT_EQ(chooseLockTimeout(c.option, c.variable, seconds, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        }
        EXPECT_EQ(error, c.error);
    }
}

// Through the binaries: a lock that another program lets go of after a while.
TEST_F(LockFixture, TheCommandsWaitAsMtoolsUsersExpectAndSaySo) {
    test::FatImage withFile(test::floppy144());
    withFile.addFile(test::FatImage::root, "A.TXT", test::packedStamp(1998, 5, 12, 9, 30, 16));
    withFile.save(image);
    const std::string log = dir.file("run.undo");
    ASSERT_EQ(test::runProcess({STAMPEL_BINARY, "--drive", "C=" + image, "--undo-log", log, "--",
                                "t=12:00", "C:\\*.*"})
                  .exitCode,
              0);
    const std::string waiting = " is locked by another program; waiting up to 20 seconds\n";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        bool waits;
        std::string err;
    };
    const Case cases[] = {
        {"stampel waits as MTOOLS_LOCK_TIMEOUT says",
         {STAMPEL_BINARY, "--drive", "C=" + image, "--", "/n", "C:\\*.*"}, {"MTOOLS_LOCK_TIMEOUT=20"}, true,
         "stampel: C: " + image + waiting},
        {"--lock-timeout comes before MTOOLS_LOCK_TIMEOUT",
         {STAMPEL_BINARY, "--drive", "C=" + image, "--lock-timeout", "0", "--", "/n", "C:\\*.*"},
         {"MTOOLS_LOCK_TIMEOUT=20"}, false, "stampel: " + busy() + "\nInvalid or network drive C:\n"},
        {"stampel-ls waits as MTOOLS_LOCK_TIMEOUT says", {STAMPEL_LS_BINARY, image},
         {"MTOOLS_LOCK_TIMEOUT=20"}, true, "stampel-ls: " + image + waiting},
        {"undo waits as MTOOLS_LOCK_TIMEOUT says", {STAMPEL_BINARY, "--undo", log},
         {"MTOOLS_LOCK_TIMEOUT=20"}, true, "stampel: " + std::filesystem::canonical(image).string() + waiting},
        {"a bad MTOOLS_LOCK_TIMEOUT is refused before anything opens",
         {STAMPEL_BINARY, "--drive", "C=" + image, "--", "/n", "C:\\*.*"}, {"MTOOLS_LOCK_TIMEOUT=soon"}, false,
         "stampel: MTOOLS_LOCK_TIMEOUT takes whole seconds from 0 to 999999, for example 5, not \"soon\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held long enough that the command finds it held, then let go.
        LockHolder other(image, 'x', 1000);
        test::ProcessResult r = test::runProcess(c.argv, c.env);
        EXPECT_EQ(r.exitCode, c.waits ? 0 : 1) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(LockFixture, DrivesInOneImageShareItsLock) {
    std::vector<std::uint8_t> two = test::readFile(image);
    two.insert(two.end(), two.begin(), two.end());
    test::writeFile(image, two);
    DriveTable table;
    table.map('C', DriveSpec{image, DriveSpec::Where::offset, 0, 0});
    table.map('D', DriveSpec{image, DriveSpec::Where::offset, 0, 1474560});
    std::string refusal;
    EXPECT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
    EXPECT_NE(table.parameterBlock(3, 7, refusal), nullptr) << refusal;
}

TEST_F(LockFixture, BlockDeviceOpensExclusively) {
    std::string device = test::commandOutput("losetup -f --show " + test::shellQuote(image));
    if (device.empty()) GTEST_SKIP() << "no loop device";
    device.erase(device.find_last_not_of("\n") + 1);
    {
        DriveTable first, second;
        first.map('C', DriveSpec{device, DriveSpec::Where::automatic, 0, 0});
        second.map('C', DriveSpec{device, DriveSpec::Where::automatic, 0, 0});
        std::string refusal;
        const std::uint8_t* block = first.parameterBlock(driveC, 7, refusal);
        EXPECT_NE(block, nullptr) << refusal;
        std::vector<std::uint8_t> sector(512);
        EXPECT_TRUE(first.read(driveC, 2879, 1, sector.data()).ok);
        EXPECT_EQ(first.read(driveC, 2880, 1, sector.data()).errorWord, 0x0408);
        EXPECT_EQ(second.parameterBlock(driveC, 7, refusal), nullptr);
        EXPECT_EQ(refusal, "C: " + device + " is in use by another program");
    }
    test::runCommand("losetup -d " + device);
}

}  // namespace
}  // namespace stampel::host
