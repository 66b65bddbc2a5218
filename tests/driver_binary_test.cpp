// The driver through the real binary: a refused command line, the current directory of each
// drive as --cd gives it, and a current drive with no image behind it.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/checks.h"
#include "support/child_process.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::TempDir;
using test::readFile;
using test::readFilePrefix;

using BinaryRun = test::ProcessResult;

// Runs the binary in a session of its own (no terminal), with a fixed clock and date order.
BinaryRun runBinary(const TempDir&, std::vector<std::string> args) {
    args.insert(args.begin(), {STAMPEL_BINARY, "--now", "1998-11-03 09:05:07", "--date-format", "dmy"});
    return test::runProcess(args, {"SOURCE_DATE_EPOCH"});
}

// Root: WORK and ROOT.TXT; WORK: NOTES.TXT and SUB.
std::string saveSampleImage(const TempDir& dir, const std::string& name) {
    test::FatImage img(test::floppy144());
    test::Stamp stamp = test::packedStamp(1998, 5, 12, 9, 30, 0);
    auto work = img.addDirectory(test::FatImage::root, "WORK", stamp);
    img.addFile(test::FatImage::root, "ROOT.TXT", stamp);
    img.addFile(work, "NOTES.TXT", stamp);
    img.addDirectory(work, "SUB", stamp);
    std::string path = dir.path() + "/" + name;
    img.save(path);
    return path;
}

const std::string echoOfPreview =
    "Stampel v" STAMPEL_VERSION "\n\nDisabling writes (preview mode)\n"
    "Setting date/time to 09:05:07 3-11-1998 (h:m:s d-m-y)\n\n";

// The per-entry lines of a preview run, without their padding.
std::vector<std::string> entryLines(const std::string& out) {
    std::vector<std::string> lines;
    std::string rest = out.substr(std::min(out.size(), echoOfPreview.size()));
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string line = rest.substr(start, end - start);
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        start = end + 1;
    }
    return lines;
}

TEST(DriverBinary, RefusedCommandLineLeavesTheImage) {
    TempDir dir;
    std::string image = saveSampleImage(dir, "c.img");
    std::vector<std::uint8_t> before = readFile(image);
    struct Case {
        const char* parameter;
        const char* console;
        const char* echo;
    } cases[] = {
        {"hour=25", "25 is outside the valid HOUR range 0..23\nAborting\n", ""},
        {"t=$:30", "Invalid integer \nAborting\n", "Setting HOUR=09\n"},
        {"m=3", "Invalid date/time part M\nValid parts are T,D,HOUR,MIN,SEC,YEAR,MONTH/MON and DAY\n"
                "Aborting\n", ""},
        {"file=c:\\nothere.txt", "Couldn't find reference file C:\\NOTHERE.TXT\nAborting\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        BinaryRun r = runBinary(dir, {"--drive", "C=" + image, "--", "/s", c.parameter, "C:\\"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.console);
        EXPECT_EQ(r.out, std::string("Stampel v" STAMPEL_VERSION "\n\nRecursing into subdirectories\n") + c.echo);
        EXPECT_EQ(readFile(image), before);
    }
}

TEST(DriverBinary, CurrentDirectoryOfEachDrive) {
    TempDir dir;
    std::string c = saveSampleImage(dir, "c.img");
    std::string d = saveSampleImage(dir, "d.img");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> entries;
    } cases[] = {
        {"no directory: the current directory itself",
         {"--drive", "C=" + c, "--cd", "C:\\WORK\\SUB", "--", "/n"}, {"C:\\WORK\\SUB"}},
        {"the root of the current drive by default", {"--drive", "C=" + c, "--", "/n"},
         {"C:\\WORK", "C:\\ROOT.TXT"}},
        {"drive alone: that drive's directory",
         {"--drive", "C=" + c, "--drive", "D=" + d, "--cd", "D:\\WORK", "--cd", "C:\\", "--", "/n", "d:"},
         {"D:\\WORK\\.", "D:\\WORK\\..", "D:\\WORK\\NOTES.TXT", "D:\\WORK\\SUB"}},
        {"relative to that drive's directory",
         {"--drive", "C=" + c, "--drive", "D=" + d, "--cd", "D:\\WORK", "--cd", "C:\\", "--", "/n", "d:sub"},
         {"D:\\WORK\\SUB"}},
        {"the current drive is the last --cd",
         {"--drive", "C=" + c, "--drive", "D=" + d, "--cd", "C:\\WORK", "--cd", "D:\\WORK\\SUB", "--", "/n", ".."},
         {"D:\\WORK"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        BinaryRun r = runBinary(dir, k.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(echoOfPreview)) << r.out;
        std::vector<std::string> got = entryLines(r.out);
        std::sort(got.begin(), got.end());
        std::vector<std::string> expected = k.entries;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// The report with its heap figures blanked out: the only part of it that changes from run to run.
std::string withoutHeapFigures(const std::string& report) {
    std::size_t at = report.find("MaxAvail: ");
    if (at == std::string::npos) return report;
    std::size_t end = report.find('\n', at);
    return report.substr(0, at) + "MaxAvail: #  MemAvail: #" + report.substr(end);
}

// A tree of one-letter directories nested one level deeper than the walk's depth budget: with
// /s the walk stops with a stack overflow, the report goes to standard output, the exit code is
// the error number and the image is left as it was.
TEST(RunTimeErrorBinary, TreeDeeperThanTheBudgetEndsWithError202) {
    TempDir dir;
    test::FatImage img(test::floppy144());
    test::Stamp stamp = test::packedStamp(1998, 5, 12, 9, 30, 0);
    test::FatImage::DirId level = test::FatImage::root;
    for (int i = 0; i <= walkDepthBudget; ++i) level = img.addDirectory(level, "D", stamp);
    img.addFile(level, "X.TXT", stamp);
    std::string image = dir.path() + "/deep.img";
    img.save(image);
    std::vector<std::uint8_t> before = readFile(image);

    BinaryRun r = runBinary(dir, {"--drive", "C=" + image, "--", "/s", "/n", "C:\\*.*"});
    EXPECT_EQ(r.exitCode, 202);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(image), before);

    // The entries of every level above the one the walk could not enter, each name padded to
    // 14 columns; below the root each level shows ".", ".." and its own D.
    std::string expected =
        "Stampel v" STAMPEL_VERSION "\n\nRecursing into subdirectories\nDisabling writes (preview mode)\n"
        "Setting date/time to 09:05:07 3-11-1998 (h:m:s d-m-y)\n\n";
    std::string prefix = "C:\\";
    auto entryLine = [&](const std::string& name) {
        return prefix + name + std::string(14 - name.size(), ' ') + "\n";
    };
    expected += entryLine("D");
    for (int depth = 1; depth <= walkDepthBudget; ++depth) {
        prefix += "D\\";
        expected += entryLine(".") + entryLine("..") + entryLine("D");
    }
    expected +=
        "*** An error occurred ***\n"
        "Stack overflow error\n"
        "\n"
        "Please report the information below on the Stampel issue tracker,\n"
        "together with a description of what you were doing when the error\n"
        "occurred.\n"
        "\n"
        "Program: Stampel  Version: " STAMPEL_VERSION "\n"
        "DOS version 7.10\n"
        "Command line: " STAMPEL_BINARY " /s /n C:\\*.*\n"
        "Error number 202\n"
        "InOutRes: 0  DosError: 0\n"
        "MaxAvail: #  MemAvail: #\n"
        "Stack overflow error\n";
    EXPECT_EQ(withoutHeapFigures(r.out), expected);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nMaxAvail: [0-9]+  MemAvail: [0-9]+\n")));
}

// A subdirectory whose cluster lies past the end of a cut image: the read fails during the walk,
// the disk's texts and the walk's line go to the console, the exit code is 2, and the root
// sector, whose changes were still held while the subdirectory was walked, is not written.
TEST(DriverBinary, FailedReadDuringTheWalkEndsWithCodeTwo) {
    TempDir dir;
    test::FatImage img(test::floppy144());
    test::Stamp stamp = test::packedStamp(1998, 5, 12, 9, 30, 0);
    img.addFile(test::FatImage::root, "A.TXT", stamp);
    img.addDirectory(test::FatImage::root, "SUB", stamp);
    std::vector<std::uint8_t> cut(img.bytes().begin(),
                                  img.bytes().begin() + std::ptrdiff_t{img.firstDataSector()} * 512);
    std::string image = dir.path() + "/cut.img";
    test::writeFile(image, cut);

    BinaryRun r = runBinary(dir, {"--drive", "C=" + image, "--", "/s", "year=2000", "C:\\"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Stampel v" STAMPEL_VERSION "\n\nRecursing into subdirectories\nSetting YEAR=2000\n\n"
                     "C:\\A.TXT         \nC:\\SUB           \n");
    EXPECT_EQ(r.err, "Sector not found\nBad sector: requested sector not on disk\nError reading subdirectory\n");
    EXPECT_EQ(readFile(image), cut);
}

TEST(DriverBinary, CurrentDriveWithoutImage) {
    TempDir dir;
    BinaryRun r = runBinary(dir, {"/n"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, echoOfPreview);
    EXPECT_NE(r.err.find("Invalid or network drive C:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace stampel
