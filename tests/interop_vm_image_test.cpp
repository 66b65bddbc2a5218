// Virtual machine disk images and NBD exports: a FAT volume that mkfs.fat and mtools made,
// converted by qemu-img into each format (or served by qemu-nbd and nbdkit), changed by a run
// and converted back, holds byte for byte what the same run makes of the raw image; undo puts
// the original back through the same way; held images, missing tools, unreachable and
// read-only exports are refused; an export that goes away or a kill during the run leaves an
// undo log that puts back what was written.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/activation_sockets.h"
#include "support/interop_run.h"
#include "support/nbd_server.h"

namespace stampel {
namespace {

struct Format {
    const char* name;
    const char* qemuName;
    std::vector<std::string> options;  // of qemu-img convert for the output
};

const Format formats[] = {
    {"qcow2", "qcow2", {}},
    {"vmdk", "vmdk", {}},
    {"vdi", "vdi", {}},
    {"vhd_fixed", "vpc", {"-o", "subformat=fixed"}},
    {"vhd_dynamic", "vpc", {"-o", "subformat=dynamic"}},
    {"vhdx", "vhdx", {}},
};

// The run every test makes: all entries, one fixed stamp, so two runs write the same bytes.
std::vector<std::string> runArgs(const std::string& image, const std::string& undoLog = "") {
    std::vector<std::string> args{STAMPEL_BINARY};
    if (!undoLog.empty()) args.insert(args.end(), {"--undo-log", undoLog});
    args.insert(args.end(), {"--drive", "C=" + image, "--date-format", "dmy", "/s", "d=02-03-2001",
                             "t=13:45:10", "C:\\*.*"});
    return args;
}

test::ProcessResult run(const std::string& image, const std::string& undoLog = "") {
    return test::runProcess(runArgs(image, undoLog));
}

test::ProcessResult undo(const std::string& log) { return test::runProcess({STAMPEL_BINARY, "--undo", log}); }

struct VmImageTest : ::testing::Test {
    void SetUp() override {
        if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat or mtools missing";
        if (!test::qemuToolsAvailable()) GTEST_SKIP() << "qemu-img or qemu-nbd missing (qemu-utils)";
        test::ProcessResult made = test::shellIn(scratch.path(), "mkfs.fat -C -n VMTEST raw.img 2048 >/dev/null; " +
                                                                     test::treeScript("raw.img", 3));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        original = test::readFile(raw());
    }

    std::string raw() const { return scratch.file("raw.img"); }

    void convert(const std::string& from, const char* fromFormat, const std::string& to, const char* toFormat,
                 const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"qemu-img", "convert", "-f", fromFormat, "-O", toFormat};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {from, to});
        test::ProcessResult converted = test::runProcess(args);
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
    }

    // The image in format, converted back to raw: the raw image's length of it (a VHD rounds
    // its disk up to a whole geometry).
    std::vector<std::uint8_t> asRaw(const std::string& image, const char* format) {
        std::string back = scratch.file("back.img");
        convert(image, format, back, "raw");
        return test::readFilePrefix(back, original.size());
    }

    // What the run makes of the raw image.
    std::vector<std::uint8_t> rawRun() {
        std::string copy = scratch.file("raw-run.img");
        test::writeFile(copy, original);
        test::ProcessResult result = run(copy);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return test::readFile(copy);
    }

    test::TempDir scratch;
    std::vector<std::uint8_t> original;
};

struct EachFormat : VmImageTest, ::testing::WithParamInterface<Format> {};

TEST_P(EachFormat, RunAndUndoGiveTheBytesOfTheRawImage) {
    const Format& f = GetParam();
    std::string image = scratch.file(std::string("disk.") + f.name);
    convert(raw(), "raw", image, f.qemuName, f.options);
    std::string log = scratch.file("run.undo");

    test::ProcessResult result = run(image, log);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::uint8_t> expected = rawRun();
    ASSERT_NE(expected, original);
    EXPECT_EQ(asRaw(image, f.qemuName), expected);

    // stampel-ls lists the image as it lists the raw one.
    test::ProcessResult listed = test::runProcess({STAMPEL_LS_BINARY, "-r", image});
    test::ProcessResult rawListed = test::runProcess({STAMPEL_LS_BINARY, "-r", scratch.file("raw-run.img")});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, rawListed.out);

    test::ProcessResult undone = undo(log);
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(asRaw(image, f.qemuName), original);
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });

// The servers a URI reaches: qemu-nbd in front of a qcow2 image, nbdkit in front of a raw one.
struct Export {
    const char* name;
    bool qcow2;
};

struct EachExport : VmImageTest, ::testing::WithParamInterface<Export> {};

TEST_P(EachExport, RunAndUndoThroughTheUriGiveTheBytesOfTheRawImage) {
    const Export& e = GetParam();
    if (!e.qcow2 && !test::nbdkitAvailable()) GTEST_SKIP() << "nbdkit missing";
    std::string image = scratch.file(e.qcow2 ? "served.qcow2" : "served.img");
    if (e.qcow2) {
        convert(raw(), "raw", image, "qcow2");
    } else {
        test::writeFile(image, original);
    }
    std::string socket = scratch.file("nbd.sock");
    std::vector<std::string> argv = e.qcow2
        ? std::vector<std::string>{"qemu-nbd", "--persistent", "--format=qcow2", "--socket=" + socket, image}
        : std::vector<std::string>{"nbdkit", "--foreground", "--exit-with-parent", "--unix", socket, "file", image};
    const char* format = e.qcow2 ? "qcow2" : "raw";
    std::string log = scratch.file("run.undo");
    {
        test::NbdServer server(argv, socket);
        ASSERT_TRUE(server.started());
        test::ProcessResult result = run(server.uri(), log);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(asRaw(image, format), rawRun());
    // The log names the URI: the undo reaches the image through a server started again.
    test::NbdServer server(argv, socket);
    ASSERT_TRUE(server.started());
    test::ProcessResult undone = undo(log);
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    server.stop();
    EXPECT_EQ(asRaw(image, format), original);
}

INSTANTIATE_TEST_SUITE_P(Servers, EachExport,
                         ::testing::Values(Export{"qemu_nbd", true}, Export{"nbdkit", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VmImageTest, AnImageThatAnotherQemuHoldsIsRefusedAtOnce) {
    std::string image = scratch.file("held.qcow2");
    convert(raw(), "raw", image, "qcow2");
    std::string socket = scratch.file("held.sock");
    test::NbdServer holder({"qemu-nbd", "--persistent", "--format=qcow2", "--socket=" + socket, image}, socket);
    ASSERT_TRUE(holder.started());
    test::ProcessResult result = run(image);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("C: " + image + " is in use by another program"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("waiting"), std::string::npos) << result.err;
    holder.stop();
    EXPECT_EQ(asRaw(image, "qcow2"), original);
}

TEST_F(VmImageTest, MissingToolsAndUnusableExportsAreRefused) {
    std::string image = scratch.file("disk.qcow2");
    convert(raw(), "raw", image, "qcow2");
    std::filesystem::create_directory(scratch.file("empty"));
    test::ProcessResult noQemu = test::runProcess(runArgs(image), {"PATH=" + scratch.file("empty")});
    EXPECT_EQ(noQemu.exitCode, 1);
    EXPECT_NE(noQemu.err.find("qcow2 image: qemu-nbd not found (install qemu-utils)"), std::string::npos)
        << noQemu.err;

    test::ProcessResult unreachable = run("nbd://127.0.0.1:1/disk");
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_NE(unreachable.err.find("cannot connect: "), std::string::npos) << unreachable.err;
    EXPECT_NE(unreachable.err.find("Connection refused"), std::string::npos) << unreachable.err;

    if (!test::nbdkitAvailable()) GTEST_SKIP() << "nbdkit missing";
    std::string socket = scratch.file("ro.sock");
    test::NbdServer readOnly({"nbdkit", "--foreground", "--exit-with-parent", "--readonly", "--unix", socket,
                              "file", raw()}, socket);
    ASSERT_TRUE(readOnly.started());
    test::ProcessResult writing = run(readOnly.uri());
    EXPECT_EQ(writing.exitCode, 1);
    EXPECT_NE(writing.err.find("the export is read-only, and this run writes"), std::string::npos) << writing.err;
    test::ProcessResult preview =
        test::runProcess({STAMPEL_BINARY, "--drive", "C=" + readOnly.uri(), "/s", "/n", "C:\\*.*"});
    EXPECT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_NE(preview.out.find("C:\\WORK\\NOTES.TXT"), std::string::npos) << preview.out;
}

// An nbdkit plugin that serves the image and fails as FAIL says: "write" kills its own server
// at the second write, "flush" refuses every flush.
constexpr std::string_view failingServer = R"(#!/bin/sh
case "$1" in
  get_size) stat -c %s "$IMAGE" ;;
  can_write|can_flush) exit 0 ;;
  pread) dd if="$IMAGE" skip="$4" count="$3" iflag=skip_bytes,count_bytes status=none ;;
  pwrite)
    if [ "$FAIL" = write ] && [ -e "$IMAGE.wrote" ]; then kill -9 "$PPID"; exit 1; fi
    : > "$IMAGE.wrote"
    dd of="$IMAGE" seek="$4" conv=notrunc oflag=seek_bytes status=none ;;
  flush) if [ "$FAIL" = flush ]; then echo "EIO the flush failed" >&2; exit 1; fi ;;
  *) exit 2 ;;
esac
)";

std::string failingPlugin(const test::TempDir& scratch) {
    std::string plugin = scratch.file("failing.sh");
    test::writeFile(plugin, std::vector<std::uint8_t>(failingServer.begin(), failingServer.end()));
    std::filesystem::permissions(plugin, std::filesystem::perms::owner_all);
    return plugin;
}

std::vector<std::string> failingServerArgs(const std::string& fail, const std::string& image,
                                           const std::string& socket, const std::string& plugin) {
    return {"/usr/bin/env", "FAIL=" + fail, "IMAGE=" + image, "nbdkit", "--foreground", "--exit-with-parent",
            "--unix", socket, "sh", plugin};
}

TEST_F(VmImageTest, AnExportThatGoesAwayEndsTheRunAndTheUndoPutsBackWhatWasWritten) {
    if (!test::nbdkitAvailable()) GTEST_SKIP() << "nbdkit missing";
    std::string image = scratch.file("served.img");
    test::writeFile(image, original);
    std::string plugin = failingPlugin(scratch);
    std::string socket = scratch.file("nbd.sock");
    std::string log = scratch.file("run.undo");
    {
        test::NbdServer server(failingServerArgs("write", image, socket, plugin), socket);
        if (!server.started()) GTEST_SKIP() << "nbdkit has no sh plugin";
        test::ProcessResult result = run(server.uri(), log);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find("Error writing sector"), std::string::npos) << result.err;
    }
    ASSERT_NE(test::readFile(image), original);
    test::NbdServer server({"nbdkit", "--foreground", "--exit-with-parent", "--unix", socket, "file", image}, socket);
    ASSERT_TRUE(server.started());
    test::ProcessResult undone = undo(log);
    EXPECT_NE((undone.out + undone.err).find("no closing record"), std::string::npos) << undone.out << undone.err;
    server.stop();
    EXPECT_EQ(test::readFile(image), original);
}

// True once no qemu holds image any more (qemu-img opens it), within five seconds.
bool qemuLetGo(const std::string& image) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        if (test::runProcess({"qemu-img", "info", image}).exitCode == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The run's own qemu-nbd going away while the run writes (its writes go out without waiting for
// each): exit code 2, and the undo log puts back what was written.
TEST_F(VmImageTest, TheRunsOwnServerGoingAwayEndsTheRunAndTheUndoPutsBackWhatWasWritten) {
    std::string image = scratch.file("disk.qcow2");
    std::string log = scratch.file("run.undo");
    convert(raw(), "raw", image, "qcow2");
    pid_t pid = test::spawnProcess(runArgs(image, log));
    // The log is made with the first write; the run is stopped there and its server killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < deadline) {
    }
    ::kill(-pid, SIGSTOP);
    std::vector<pid_t> servers = test::followersOf(pid);
    for (pid_t server : servers) ::kill(server, SIGKILL);
    ::kill(-pid, SIGCONT);
    test::ProcessResult result = test::waitForProcess(pid);
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(result.exitCode, 2);
    ASSERT_TRUE(qemuLetGo(image));
    test::ProcessResult undone = undo(log);
    EXPECT_NE((undone.out + undone.err).find("no closing record"), std::string::npos) << undone.out << undone.err;
    EXPECT_EQ(asRaw(image, "qcow2"), original);
}

// The run killed alone (not its process group, as a parent that holds only the run's pid does)
// while its qemu-nbd starts: a server waits for its one client, and one left behind would hold
// the image for ever. The run finds a qemu-nbd on its PATH that waits a second before it
// becomes the real one, so that the kill surely comes before any connection. A writing run's
// server and the two of a preview go with the run.
TEST_F(VmImageTest, ARunKilledAloneWhileItsServersStartTakesTheServersWithIt) {
    std::string image = scratch.file("disk.qcow2");
    convert(raw(), "raw", image, "qcow2");
    std::string realServer = test::runProcess({"/bin/sh", "-c", "command -v qemu-nbd"}).out;
    realServer.erase(realServer.find_last_not_of('\n') + 1);
    std::filesystem::create_directory(scratch.file("slow"));
    std::string slowServer = scratch.file("slow/qemu-nbd");
    std::string script = "#!/bin/sh\nsleep 1\nexec " + realServer + " \"$@\"\n";
    test::writeFile(slowServer, std::vector<std::uint8_t>(script.begin(), script.end()));
    std::filesystem::permissions(slowServer, std::filesystem::perms::owner_all);
    std::string path = "PATH=" + scratch.file("slow") + ":" + std::getenv("PATH");
    std::vector<std::string> preview{STAMPEL_BINARY, "--drive", "C=" + image, "/s", "/n", "C:\\*.*"};
    for (std::vector<std::string> args : {runArgs(image), preview}) {
        SCOPED_TRACE(args[args.size() - 2]);
        args.insert(args.begin(), {"/usr/bin/env", path});
        pid_t pid = test::spawnProcess(args);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (test::followersOf(pid).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(-pid, SIGSTOP);
        bool started = !test::followersOf(pid).empty();
        std::vector<std::string> socketDirs = test::activationSocketDirsOf(pid);
        test::killAndReap(pid);
        ::kill(-pid, SIGCONT);
        EXPECT_TRUE(started);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!test::followersOf(pid).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(test::followersOf(pid).empty());
        ::kill(-pid, SIGKILL);
        for (const std::string& dir : socketDirs) test::removeActivationSocketDir(dir);
    }
}

// A flush that the server refuses is a failed write: exit code 2 with the reason, and the undo
// log gets no closing record (the writes may not have reached the disk); it puts them back
// through a server that flushes.
TEST_F(VmImageTest, AFailedFlushFailsTheRun) {
    if (!test::nbdkitAvailable()) GTEST_SKIP() << "nbdkit missing";
    std::string image = scratch.file("served.img");
    test::writeFile(image, original);
    std::string socket = scratch.file("nbd.sock");
    std::string log = scratch.file("run.undo");
    {
        test::NbdServer server(failingServerArgs("flush", image, socket, failingPlugin(scratch)), socket);
        if (!server.started()) GTEST_SKIP() << "nbdkit has no sh plugin";
        test::ProcessResult result = run(server.uri(), log);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find("cannot flush the written sectors to disk"), std::string::npos) << result.err;
    }
    test::NbdServer server({"nbdkit", "--foreground", "--exit-with-parent", "--unix", socket, "file", image}, socket);
    ASSERT_TRUE(server.started());
    test::ProcessResult undone = undo(log);
    EXPECT_NE((undone.out + undone.err).find("no closing record"), std::string::npos) << undone.out << undone.err;
    EXPECT_EQ(test::readFile(image), original);
}

// A run killed at any moment on a qcow2 image: the undo then puts back whatever was written (when the kill came before the first write, there
// is no log, or an empty one, and nothing changed). Once it writes, its connection stands and it has left no socket of the activation on the disk; a kill
// while qemu-nbd starts leaves one, which the test removes.
TEST_F(VmImageTest, AKillDuringARunIsUndone) {
    constexpr int rounds = 6;
    std::string image = scratch.file("disk.qcow2");
    std::string log = scratch.file("run.undo");
    convert(raw(), "raw", image, "qcow2");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(image).exitCode, 0);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261225);
    std::uniform_int_distribution<long> delay(0, span.count());
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        convert(raw(), "raw", image, "qcow2");
        std::filesystem::remove(log);
        pid_t pid = test::spawnProcess(runArgs(image, log));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        // The whole job, as a shell or a terminal's interrupt ends it (the run is in a session
        // of its own): the run and the qemu-nbd it started.
        ::kill(-pid, SIGSTOP);
        std::vector<std::string> socketDirs = test::activationSocketDirsOf(pid);
        bool writing = std::filesystem::exists(log);
        ::kill(-pid, SIGKILL);
        test::killAndReap(pid);
        for (const std::string& dir : socketDirs) test::removeActivationSocketDir(dir);
        if (writing) {
            EXPECT_TRUE(socketDirs.empty()) << socketDirs.front();
        }
        ASSERT_TRUE(qemuLetGo(image));
        // A kill between the making of the log and its first record leaves it empty, and
        // nothing written.
        if (std::filesystem::exists(log) && std::filesystem::file_size(log) > 0) {
            test::ProcessResult undone = undo(log);
            EXPECT_TRUE(undone.exitCode == 0 || undone.exitCode == 2) << undone.err;
        }
        EXPECT_EQ(asRaw(image, "qcow2"), original);
    }
}

}  // namespace
}  // namespace stampel
