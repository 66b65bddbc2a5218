// The real binary started the way daemons, scripts and careless users start it: standard
// descriptors closed, odd files as undo logs, a log named for a run that writes nothing, names
// of control bytes. In every case only stamp bytes may change on the image.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ProcessResult;

const test::Stamp oldStamp = test::packedStamp(1990, 6, 15, 8, 0, 0);
const std::vector<std::string> noonRun = {"/s", "t=12:00", "C:\\*.*"};

// A floppy with files, a subdirectory and a directory entry whose first cluster is no data
// cluster (so that the run writes a report on the console, too).
std::vector<std::uint8_t> sampleImage() {
    FatImage img(test::floppy144());
    img.addFile(FatImage::root, "A.TXT", oldStamp);
    auto sub = img.addDirectory(FatImage::root, "SUB", oldStamp);
    img.addFile(sub, "B.TXT", oldStamp);
    img.addFile(FatImage::root, "BROKEN", oldStamp, 0x10, 0);
    return img.bytes();
}

// A scratch directory with the sample image in it, and the name of an undo log beside it.
struct SampleRun {
    test::TempDir dir;
    std::string image = dir.file("f.img");
    std::string log = dir.file("run.undo");
    std::vector<std::uint8_t> before = sampleImage();
    SampleRun() { test::writeFile(image, before); }
};

// argv of the binary with host options and program parameters, run through sh with redirect
// (such as ">&-") applied to it.
ProcessResult runRedirected(const std::string& redirect, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, STAMPEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProcess(argv, {"SOURCE_DATE_EPOCH"});
}

ProcessResult runStampel(const std::vector<std::string>& args) { return runRedirected("", args); }

std::vector<std::string> with(std::vector<std::string> hostOptions, const std::vector<std::string>& program) {
    hostOptions.push_back("--");
    hostOptions.insert(hostOptions.end(), program.begin(), program.end());
    return hostOptions;
}

// The image differs from before only in the time and date words of entries, and fsck.fat
// finds on it what it found before.
void expectOnlyStampsChanged(const std::vector<std::uint8_t>& before, const std::string& image) {
    std::vector<std::uint8_t> after = test::readFile(image);
    EXPECT_TRUE(test::onlyStampBytesDiffer(before, after));
    if (test::toolPresent("fsck.fat")) {
        auto [b, a] = test::fsckBeforeAndAfter(before, after);
        EXPECT_EQ(a, b) << a.text;
    }
}

// A closed standard descriptor is held on /dev/null, so the image never takes its number and
// no line meant for the terminal lands in it.
TEST(ClosedDescriptors, NoOutputReachesTheImage) {
    struct Case {
        const char* name;
        const char* redirect;
        bool withUndoLog;
    } cases[] = {
        {"standard output closed", ">&-", false},
        {"standard error closed", "2>&-", false},
        {"standard input closed", "<&-", false},
        {"all three closed", "<&- >&- 2>&-", false},
        {"standard output closed, with an undo log", ">&-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRun s;
        std::vector<std::string> host = {"--drive", "C=" + s.image};
        if (c.withUndoLog) host.insert(host.end(), {"--undo-log", s.log});
        ProcessResult r = runRedirected(c.redirect, with(host, noonRun));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        expectOnlyStampsChanged(s.before, s.image);
        EXPECT_NE(test::readFile(s.image), s.before);  // the run did its work
        if (c.withUndoLog) {
            ProcessResult undo = runStampel({"--undo", s.log});
            EXPECT_EQ(undo.exitCode, 0) << undo.err;
            EXPECT_EQ(test::readFile(s.image), s.before);
        }
    }
}

// A log is a regular file: anything else is refused at once, without blocking and before a
// byte of it is read or the image is touched.
TEST(UndoLogFiles, OnlyRegularFilesAreTaken) {
    test::TempDir dir;
    std::string image = dir.file("f.img");
    std::vector<std::uint8_t> before = sampleImage();
    test::writeFile(image, before);
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"undo from /dev/zero", {"--undo", "/dev/zero"}, "stampel: --undo /dev/zero: undo log /dev/zero: not a regular file\n"},
        {"undo from a FIFO", {"--undo", fifo}, "stampel: --undo " + fifo + ": undo log " + fifo + ": not a regular file\n"},
        {"undo from a directory", {"--undo", dir.path()},
         "stampel: --undo " + dir.path() + ": undo log " + dir.path() + ": not a regular file\n"},
        {"log into a FIFO", with({"--drive", "C=" + image, "--undo-log", fifo}, noonRun),
         "stampel: --undo-log " + fifo + ": undo log " + fifo + ": not a regular file\n"},
        {"log into /dev/null", with({"--drive", "C=" + image, "--undo-log", "/dev/null"}, noonRun),
         "stampel: --undo-log /dev/null: undo log /dev/null: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"timeout", "20", STAMPEL_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = test::runProcess(args, {"SOURCE_DATE_EPOCH"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::readFile(image), before);
    }
}

// A log longer than every directory sector of its volume written once is no log of a run.
TEST(UndoLogFiles, ALogLongerThanAnyRunIsRefusedUnread) {
    SampleRun s;
    ProcessResult run = runStampel(with({"--drive", "C=" + s.image, "--undo-log", s.log}, noonRun));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::uint8_t> changed = test::readFile(s.image);
    // 2861 directory sectors, a record of about 1.1 KB each, fit in 3.5 MB; 64 MB do not (a
    // sparse file).
    ASSERT_EQ(::truncate(s.log.c_str(), 64 << 20), 0);
    ProcessResult undo = runStampel({"--undo", s.log});
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_NE(undo.err.find("is longer (67108864 bytes) than any run on "), std::string::npos) << undo.err;
    EXPECT_EQ(test::readFile(s.image), changed);
}

// The log is made at the first write: a run that writes nothing leaves none, and its name
// stays free for the next run.
TEST(UndoLogFiles, ARunThatWritesNothingLeavesNoLog) {
    struct Case {
        const char* name;
        std::vector<std::string> program;
        int exitCode;
    } cases[] = {
        {"preview", {"/n", "/s", "t=12:00", "C:\\*.*"}, 0},
        {"a refused date part", {"hour=25", "C:\\*.*"}, 1},
        {"nothing to change", {"/s", "d=15-06-1990", "t=08:00", "C:\\*.*"}, 0},
        {"no file matches", {"NOTHING.XYZ"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRun s;
        std::vector<std::string> host = {"--drive", "C=" + s.image, "--date-format", "dmy", "--undo-log", s.log};
        ProcessResult r = runStampel(with(host, c.program));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(::access(s.log.c_str(), F_OK), -1);
        EXPECT_EQ(test::readFile(s.image), s.before);
        ProcessResult next = runStampel(with(host, noonRun));
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_EQ(::access(s.log.c_str(), F_OK), 0);
        expectOnlyStampsChanged(s.before, s.image);
    }
}

// A log that lost its closing record (the run was killed, or the log was cut) is undone as far
// as it goes, and the undo ends with a message and exit status 2 instead of success.
TEST(UndoLogFiles, ALogWithoutItsClosingRecordEndsTheUndoWithStatus2) {
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "closing record cut off" : "whole log");
        SampleRun s;
        ProcessResult run = runStampel(with({"--drive", "C=" + s.image, "--undo-log", s.log}, noonRun));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (cut) {
            struct stat st {};
            ASSERT_EQ(::stat(s.log.c_str(), &st), 0);
            ASSERT_EQ(::truncate(s.log.c_str(), st.st_size - 24), 0);  // the closing record's 24 bytes
        }
        ProcessResult undo = runStampel({"--undo", s.log});
        EXPECT_EQ(undo.exitCode, cut ? 2 : 0);
        EXPECT_EQ(undo.out.rfind("stampel: put back 2 sectors of 2 writes recorded in " + s.log + "\n", 0), 0u)
            << undo.out;
        EXPECT_EQ(undo.err, cut ? "stampel: " + s.log +
                                      " has no closing record: the run did not finish, or the log was cut and "
                                      "the writes recorded after the cut are not put back\n"
                                : "");
        EXPECT_EQ(test::readFile(s.image), s.before);
    }
}

// Names made of CR, LF and backspace show as their glyphs in the reports about directories
// that are not entered; only the reports' own line ends reach the terminal as line ends.
TEST(ControlByteNames, ReportsShowEveryByteOfANameAsItsGlyph) {
    FatImage img(test::floppy144());
    auto a = img.addDirectory(FatImage::root, "A", oldStamp);
    img.addFile(a, std::string("\r\n         ", 11), oldStamp, 0x10, 0);
    img.addFile(a, std::string("\b\b\b        ", 11), oldStamp, 0x10, img.firstCluster(a));
    test::TempDir dir;
    std::string image = dir.file("f.img");
    img.save(image);
    ProcessResult r = runStampel(with({"--drive", "C=" + image}, {"/n", "/s", "C:\\*.*"}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "\nFirst cluster of C:\\A\\\u266a\u25d9 is invalid - directory not entered\n"
              "\nDirectory C:\\A\\\u25d8\u25d8\u25d8 leads back to an enclosing directory - not entered\n");
    EXPECT_EQ(test::readFile(image), img.bytes());
}

}  // namespace
}  // namespace stampel
