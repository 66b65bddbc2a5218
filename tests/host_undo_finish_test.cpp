// Undo from the command line, stopped and done again: killed at each of its writes, the same
// --undo finishes the job; an image moved or copied since the run is named with --image; a
// file that is no log is refused as such.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ProcessResult;

const test::Stamp oldStamp = test::packedStamp(1990, 6, 15, 8, 0, 0);

// A floppy whose run writes several sectors: two root sectors and three subdirectories.
std::vector<std::uint8_t> treeImage() {
    FatImage img(test::floppy144());
    for (int d = 0; d < 3; ++d) {
        auto sub = img.addDirectory(FatImage::root, "DIR" + std::to_string(d), oldStamp);
        for (int f = 0; f < 3; ++f) img.addFile(sub, "F" + std::to_string(f) + ".TXT", oldStamp);
    }
    for (int f = 0; f < 20; ++f) img.addFile(FatImage::root, "R" + std::to_string(f) + ".TXT", oldStamp);
    return img.bytes();
}

ProcessResult stampel(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {STAMPEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"SOURCE_DATE_EPOCH"};
    environment.insert(environment.end(), env.begin(), env.end());
    return test::runProcess(argv, environment);
}

std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return result;
}

struct UndoScene {
    test::TempDir dir;
    std::string image = dir.file("f.img");
    std::string log = dir.file("run.undo");
    std::vector<std::uint8_t> original = treeImage();
    std::vector<std::uint8_t> changed;

    UndoScene() {
        test::writeFile(image, original);
        ProcessResult run = stampel({"--drive", "A=" + image, "--undo-log", log, "--", "/s", "t=12:00", "A:\\*.*"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        changed = test::readFile(image);
        EXPECT_NE(changed, original);
    }
};

// SIGKILL just before the k-th write of the undo, for every k, then the same undo again: the
// second exits 0 and the image is the original byte for byte.
TEST(UndoFinish, AKillAtEveryWriteIsFinishedByTheSameUndo) {
    UndoScene s;
    std::size_t killed = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("killed before write " + std::to_string(k));
        test::writeFile(s.image, s.changed);
        ProcessResult first = stampel({"--undo", s.log}, {"LD_PRELOAD=" STAMPEL_KILL_AT_WRITE,
                                                          "STAMPEL_KILL_FILE=" + canonical(s.image),
                                                          "STAMPEL_KILL_AT=" + std::to_string(k)});
        if (first.signal == 0) {
            // Fewer writes than k: the undo ran to its end.
            EXPECT_EQ(first.exitCode, 0) << first.err;
            EXPECT_EQ(test::readFile(s.image), s.original);
            break;
        }
        ASSERT_LT(k, 100);
        ++killed;
        ProcessResult second = stampel({"--undo", s.log});
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(test::readFile(s.image), s.original);
        if (k == 1) {
            EXPECT_EQ(second.out, "stampel: put back 5 sectors of 5 writes recorded in " + s.log + "\n");
        } else {
            std::string back = std::to_string(k - 1) + (k == 2 ? " sector held its" : " sectors held their");
            EXPECT_NE(second.out.find(" (" + back + " old bytes already)\n"), std::string::npos) << second.out;
        }
        ProcessResult third = stampel({"--undo", s.log});
        EXPECT_EQ(third.exitCode, 0) << third.err;
        EXPECT_EQ(third.out, "stampel: " + s.log +
                                 " is undone already: every sector of the 5 writes it records holds what it "
                                 "held before them\n");
    }
    EXPECT_EQ(killed, 5u);  // one write a sector: the two root sectors and the three directories
    std::printf("figures: undo killed before each of its %zu writes, finished by the next undo\n", killed);
}

// The log names the image's path: moved, the image is named with --image; copied elsewhere,
// the copy is; a volume at an offset takes @@OFFSET. Another image is refused unchanged.
TEST(UndoFinish, TheImageIsNamedWhenItMoved) {
    UndoScene s;
    std::string moved = s.dir.file("moved.img");
    ASSERT_EQ(std::rename(s.image.c_str(), moved.c_str()), 0);
    ProcessResult lost = stampel({"--undo", s.log});
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_NE(lost.err.find("cannot open"), std::string::npos) << lost.err;

    std::vector<std::uint8_t> other = treeImage();
    other[39] ^= 0xFF;  // another volume serial: another volume
    std::string otherImage = s.dir.file("other.img");
    test::writeFile(otherImage, other);
    ProcessResult wrong = stampel({"--undo", s.log, "--image", otherImage});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "stampel: --undo " + s.log + ": undo log does not match " + otherImage +
                             ": the volume's boot sector differs from the one the log was made on\n");
    EXPECT_EQ(test::readFile(otherImage), other);

    std::vector<std::uint8_t> padded(4096, 0xA5);
    padded.insert(padded.end(), s.changed.begin(), s.changed.end());
    std::string inDisk = s.dir.file("disk.img");
    test::writeFile(inDisk, padded);
    ProcessResult offset = stampel({"--undo", s.log, "--image", inDisk + "@@4K"});
    EXPECT_EQ(offset.exitCode, 0) << offset.err;
    std::vector<std::uint8_t> expected(4096, 0xA5);
    expected.insert(expected.end(), s.original.begin(), s.original.end());
    EXPECT_EQ(test::readFile(inDisk), expected);

    ProcessResult named = stampel({"--image=" + moved, "--undo", s.log});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(test::readFile(moved), s.original);

    ProcessResult alone = stampel({"--image", moved, "--drive", "A=" + moved, "--", "A:\\*.*"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.err.find("--image names the image for --undo only"), std::string::npos) << alone.err;
}

// An empty file, or one of other bytes, is no undo log: exit 1 and nothing opened.
TEST(UndoFinish, AFileThatIsNoLogIsRefused) {
    UndoScene s;
    for (const std::string& content : {std::string(), std::string("hello\n")}) {
        SCOPED_TRACE("log of " + std::to_string(content.size()) + " bytes");
        test::writeFile(s.log, std::vector<std::uint8_t>(content.begin(), content.end()));
        ProcessResult undo = stampel({"--undo", s.log});
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_NE(undo.err.find("stampel: --undo " + s.log + ": undo log " + s.log + ": not an undo log"),
                  std::string::npos)
            << undo.err;
        EXPECT_EQ(undo.out, "");
        EXPECT_EQ(test::readFile(s.image), s.changed);
    }
}

}  // namespace
}  // namespace stampel
