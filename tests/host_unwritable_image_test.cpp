// An image that cannot be written (no write permission for the user, a read-only file system,
// an immutable file): a writing run is refused before the walk with exit status 1 and the
// reason, and lists no change; the preview of the same run still lists its changes.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ProcessResult;
using test::shellQuote;

constexpr int cannotSetUp = 77;

struct Unwritable {
    const char* name;
    // Shell commands that run "$0" "$@" (the binary and its arguments) with image (the quoted
    // path in dir) unwritable, exiting 77 when this machine cannot make it so.
    std::string (*wrap)(const std::string& image, const std::string& dir);
    const char* reason;
};

const Unwritable cases[] = {
    {"no write permission for the user",
     [](const std::string& image, const std::string&) {
         return "chmod 444 " + image + " || exit 77; if [ \"$(id -u)\" = 0 ]; then "
                "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"; fi; exec \"$0\" \"$@\"";
     },
     "Permission denied"},
    {"read-only file system",
     [](const std::string&, const std::string& dir) {
         return "exec unshare -m sh -c 'mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 77; "
                "shift; exec \"$0\" \"$@\"' \"$0\" " + dir + " \"$@\"";
     },
     "Read-only file system"},
    {"immutable file",
     [](const std::string& image, const std::string&) {
         return "chattr +i " + image + " 2>/dev/null || exit 77; \"$0\" \"$@\"; s=$?; chattr -i " + image +
                "; exit $s";
     },
     "the file is immutable or append-only (Operation not permitted)"},
};

TEST(UnwritableImage, AWritingRunIsRefusedBeforeTheWalkAndThePreviewRuns) {
    for (const Unwritable& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        std::string image = dir.file("f.img");
        FatImage img(test::floppy144());
        img.addFile(FatImage::root, "A.TXT", test::packedStamp(1990, 6, 15, 8, 0, 0));
        img.save(image);
        std::vector<std::uint8_t> before = test::readFile(image);
        auto run = [&](const std::vector<std::string>& program) {
            std::vector<std::string> argv = {"/bin/sh", "-c", c.wrap(shellQuote(image), shellQuote(dir.path())),
                                             STAMPEL_BINARY, "--drive", "A=" + image, "--"};
            argv.insert(argv.end(), program.begin(), program.end());
            return test::runProcess(argv, {"SOURCE_DATE_EPOCH"});
        };
        ProcessResult writing = run({"t=12:00", "A:\\*.*"});
        if (writing.exitCode == cannotSetUp) {
            std::printf("skipped: %s cannot be made here\n", c.name);
            continue;
        }
        EXPECT_EQ(writing.exitCode, 1) << writing.err;
        EXPECT_EQ(writing.err, "stampel: A: " + image + ": cannot be written: " + c.reason +
                                   "; nothing was changed (a preview, /n, only reads)\nInvalid or network drive A:\n");
        EXPECT_EQ(writing.out.find("A.TXT"), std::string::npos) << writing.out;
        EXPECT_EQ(test::readFile(image), before);

        ProcessResult preview = run({"/n", "t=12:00", "A:\\*.*"});
        EXPECT_EQ(preview.exitCode, 0) << preview.err;
        EXPECT_NE(preview.out.find("A:\\A.TXT"), std::string::npos) << preview.out;
        EXPECT_EQ(test::readFile(image), before);
    }
}

// Only the drive of the walk must take writes: a reference stamp (file=) comes from an image
// that cannot be written.
TEST(UnwritableImage, AReferenceDriveMayBeReadOnly) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string reference = dir.file("ref.img");
    std::string target = dir.file("target.img");
    FatImage ref(test::floppy144());
    ref.addFile(FatImage::root, "REF.TXT", test::packedStamp(2001, 3, 2, 13, 45, 10));
    ref.save(reference);
    FatImage tgt(test::floppy144());
    tgt.addFile(FatImage::root, "A.TXT", test::packedStamp(1990, 6, 15, 8, 0, 0));
    tgt.save(target);
    std::vector<std::uint8_t> refBefore = test::readFile(reference);
    std::vector<std::uint8_t> targetBefore = test::readFile(target);
    std::vector<std::string> argv = {"/bin/sh", "-c", cases[0].wrap(shellQuote(reference), ""), STAMPEL_BINARY,
                                     "--drive", "R=" + reference, "--drive", "A=" + target, "--",
                                     "file=R:\\REF.TXT", "A:\\*.*"};
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ProcessResult r = test::runProcess(argv, {"SOURCE_DATE_EPOCH"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::readFile(reference), refBefore);
    std::vector<std::uint8_t> after = test::readFile(target);
    EXPECT_NE(after, targetBefore);
}

}  // namespace
}  // namespace stampel
