#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using Outcome = test::ProcessResult;

// Runs the real binary with args and extra environment entries, without a controlling terminal
// and without a SOURCE_DATE_EPOCH of the caller's.
Outcome runStampel(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {STAMPEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"SOURCE_DATE_EPOCH"};
    environment.insert(environment.end(), env.begin(), env.end());
    return test::runProcess(argv, environment);
}

TEST(HostBinary, HelpOnStandardOutputEndsWithTheWayToTheProgramsSynopsis) {
    Outcome o = runStampel({"--help"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage: stampel [HOST OPTIONS] [--] [PROGRAM PARAMETERS...]\n", 0), 0u) << o.out;
    for (const char* option : {"--drive L=IMAGE", "@N", "@@OFFSET", "--cd", "--now", "--date-format",
                               "--dos-version", "--lock-timeout", "--undo-log", "--undo ", "--image", "--clamp",
                               "--all-stamps", "--show-stamps", "--codepage N", "--long-names", "--help", "--version",
                               "stampel --drive A=floppy.img -- 'A:\\*.*'"}) {
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    }
    const std::string last = "  stampel --drive A=floppy.img -- '/?'\n";
    ASSERT_GE(o.out.size(), last.size());
    EXPECT_EQ(o.out.substr(o.out.size() - last.size()), last);
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
}

TEST(HostBinary, Version) {
    Outcome o = runStampel({"--version"});
    EXPECT_EQ(o.exitCode, 0);
    // The version, then the copyright and the licence, as GNU tools give them.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), "stampel " STAMPEL_VERSION "\n");
    EXPECT_NE(o.out.find("\nCopyright (c) 2026 the Stampel authors\nLicense MIT: "), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
}

TEST(HostBinary, RefusalsAreOneLineOnStandardErrorAndExitCode1) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string lineStart;
    };
    const std::vector<Case> cases = {
        {{"--bogus", "/s"}, {}, "stampel: unknown host option --bogus"},
        {{"--now", "yesterday"}, {}, "stampel: --now takes"},
        {{"--date-format", "xyz"}, {}, "stampel: --date-format takes"},
        {{"--dos-version"}, {}, "stampel: --dos-version needs a value"},
        {{"--cd", "C:\\.."}, {}, "stampel: --cd C:\\..: the path climbs above the root"},
        {{"--cd", "C:\\" + std::string(64, 'D')}, {}, "stampel: --cd C:\\" + std::string(64, 'D') +
                                                        ": the path below the root is longer than 63"},
        {{"/s"}, {"SOURCE_DATE_EPOCH=yesterday"}, "stampel: SOURCE_DATE_EPOCH must be"},
        {{"/s"}, {"SOURCE_DATE_EPOCH=4354819199"}, "stampel: SOURCE_DATE_EPOCH 4354819199 lies after"},
        {{"--help", "--bogus"}, {}, "stampel: unknown host option --bogus"},
        {{"--lock-timeout", "0.5"}, {}, "stampel: --lock-timeout takes"},
        {{"--undo", "/nonexistent/run.log"}, {}, "stampel: --undo /nonexistent/run.log: "},
        {{"--undo-log", "/nonexistent/dir/run.log"}, {}, "stampel: --undo-log /nonexistent/dir/run.log: "},
        {{"--undo-log", "a.log", "--undo", "b.log"}, {}, "stampel: --undo and --undo-log do not go together"},
    };
    for (const Case& c : cases) {
        Outcome o = runStampel(c.args, c.env);
        EXPECT_EQ(o.exitCode, 1) << c.lineStart;
        EXPECT_EQ(o.out, "") << c.lineStart;
        EXPECT_EQ(o.err.rfind(c.lineStart, 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

TEST(HostBinary, ShortHelpAndVersionAsTheFirstArgument) {
    Outcome help = runStampel({"-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, runStampel({"--help"}).out);
    EXPECT_EQ(help.err, "");
    Outcome version = runStampel({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, runStampel({"--version"}).out);
    EXPECT_EQ(version.err, "");
}

// A host option put after the program's parameters, or a Linux long option among them, is
// refused before the image is opened: no byte of it changes and no undo log is made.
TEST(HostBinary, ADoubleHyphenAmongTheProgramsParametersChangesNothing) {
    struct Case {
        std::vector<std::string> after;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--undo-log", "run.undo"}, "stampel: --undo-log comes after the program's parameters; host options go first\n"},
        {{"--dry-run"}, "stampel: --dry-run is no option; the preview is /n\n"},
        {{"/s", "--now=1999-01-01 00:00:00"}, "stampel: --now comes after the program's parameters; host options go first\n"},
    };
    test::TempDir dir;
    test::FatImage img(test::floppy144());
    test::Stamp old = test::packedStamp(1990, 5, 6, 7, 8, 10);
    img.addFile(img.addDirectory(test::FatImage::root, "DOCS", old), "A.TXT", old);
    img.addFile(test::FatImage::root, "B.TXT", old);
    const std::string image = dir.file("a.img");
    for (const Case& c : cases) {
        test::writeFile(image, img.bytes());
        std::vector<std::string> args = {"--drive", "A=" + image, "--now", "1998-11-03 09:05:07", "A:\\*.*"};
        for (std::string a : c.after) {
            if (a == "run.undo") a = dir.file(a);
            args.push_back(a);
        }
        Outcome o = runStampel(args);
        EXPECT_EQ(o.exitCode, 1) << c.line;
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(test::readFile(image), img.bytes()) << c.line;
        EXPECT_FALSE(std::filesystem::exists(dir.file("run.undo"))) << c.line;
    }
}

// Output that cannot be written (a reader that has gone, a full disk) ends a run with exit
// code 3, not with the code of a failed disk transfer: every change is still made.
TEST(HostBinary, OutputThatCannotBeWrittenEndsWithCode3AfterEveryChange) {
    test::TempDir dir;
    test::FatImage img(test::floppy144());
    test::Stamp old = test::packedStamp(1990, 5, 6, 7, 8, 10);
    test::FatImage::DirId docs = img.addDirectory(test::FatImage::root, "DOCS", old);
    for (int i = 0; i < 40; ++i) img.addFile(docs, "F" + std::to_string(i) + ".TXT", old);
    const std::string image = dir.file("a.img");
    const std::vector<std::string> args = {STAMPEL_BINARY, "--drive", "A=" + image, "--now",
                                           "1998-11-03 09:05:07", "--", "/s", "A:\\*.*"};
    test::writeFile(image, img.bytes());
    Outcome written = test::runProcess(args, {"SOURCE_DATE_EPOCH"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const std::vector<std::uint8_t> changed = test::readFile(image);
    ASSERT_NE(changed, img.bytes());

    int closedPipe[2];
    ASSERT_EQ(::pipe(closedPipe), 0);
    ::close(closedPipe[0]);
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    struct Case {
        const char* name;
        int fd;
        std::string reason;
    };
    for (const Case& c : {Case{"closed pipe", closedPipe[1], "Broken pipe"},
                          Case{"full disk", full, "No space left on device"}}) {
        test::writeFile(image, img.bytes());
        Outcome o = test::runProcessWithOutputOn(c.fd, args, {"SOURCE_DATE_EPOCH"});
        EXPECT_EQ(o.exitCode, 3) << c.name << ": " << o.err;
        EXPECT_EQ(o.err, "stampel: cannot write standard output: " + c.reason + "\n") << c.name;
        EXPECT_EQ(test::readFile(image), changed) << c.name;
    }
    // What the host writes itself: an undo is still made in full.
    test::writeFile(image, img.bytes());
    std::vector<std::string> logged = args;
    logged.insert(logged.begin() + 1, {"--undo-log", dir.file("run.undo")});
    ASSERT_EQ(test::runProcess(logged, {"SOURCE_DATE_EPOCH"}).exitCode, 0);
    for (const Case& c : {Case{"closed pipe", closedPipe[1], "Broken pipe"},
                          Case{"full disk", full, "No space left on device"}}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{STAMPEL_BINARY, "--undo", dir.file("run.undo")},
              {STAMPEL_BINARY, "--help"}, {STAMPEL_BINARY, "-V"}}) {
            Outcome o = test::runProcessWithOutputOn(c.fd, command);
            EXPECT_EQ(o.exitCode, 3) << c.name << ", " << command[1] << ": " << o.err;
            EXPECT_EQ(o.err, "stampel: cannot write standard output: " + c.reason + "\n") << command[1];
        }
        EXPECT_EQ(test::readFile(image), img.bytes()) << c.name;
    }
    // stampel-ls only reads: a closed pipe ends it by SIGPIPE, as it ends cat; a full disk gives 3.
    Outcome ls = test::runProcessWithOutputOn(full, {STAMPEL_LS_BINARY, "-r", image});
    EXPECT_EQ(ls.exitCode, 3) << ls.err;
    EXPECT_EQ(ls.err, "stampel-ls: cannot write standard output\n");
    ::close(closedPipe[1]);
    ::close(full);
}

TEST(HostBinary, ARunEndsWithTheProgramsOutputAsUtf8Lines) {
    // --now wins over a malformed SOURCE_DATE_EPOCH, which is then never read.
    Outcome o = runStampel({"--now", "1998-11-03 09:05:07"}, {"SOURCE_DATE_EPOCH=soon"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
    EXPECT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.back(), '\n');
}

}  // namespace
}  // namespace stampel

namespace stampel {
namespace {

TEST(HostBinary, AnUndoLogMadeByOneRunIsTakenBackByAnother) {
    test::TempDir dir;
    test::FatImage img(test::floppy144());
    img.addFile(test::FatImage::root, "A.TXT", test::packedStamp(1990, 1, 1, 0, 0, 0));
    test::writeFile(dir.file("a.img"), img.bytes());
    std::string log = dir.file("run.log");
    Outcome run = runStampel({"--drive", "A=" + dir.file("a.img"), "--undo-log", log, "--now",
                              "1998-11-03 09:05:07", "--", "A:\\*.*"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A second run must not overwrite the first run's log.
    Outcome again = runStampel({"--drive", "A=" + dir.file("a.img"), "--undo-log", log});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err.rfind("stampel: --undo-log " + log + ": ", 0), 0u) << again.err;
    Outcome undo = runStampel({"--undo", log});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(undo.out.rfind("stampel: put back ", 0), 0u) << undo.out;
    EXPECT_EQ(test::readFile(dir.file("a.img")), img.bytes());
}

}  // namespace
}  // namespace stampel
