// Confirmation answers across a whole walk (Exit written back innermost first, No leaving a
// sector unwritten, All ending the prompts) and the failure lines of the walk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "machine/exit_codes.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {


using test::FatImage;
using test::packedStamp;

// Differs from the noon stamp that the requests write, so a changed entry can be told from an
// untouched one by its time field.
const test::Stamp oldStamp = packedStamp(1990, 6, 15, 8, 0, 0);
const std::string prompt = "Change? Yes,No,All,Exit: ";

// The keys are used up one per question, in the order in which the walk reaches matching entries,
// so a test's key list has to follow the layout of its image.
test::WalkRequest confirmRequest(std::string pattern, std::vector<KeyPress> keys, bool recurse = true) {
    test::WalkRequest r = test::noonRequest("", std::move(pattern), recurse);
    r.flags.confirmEach = true;
    r.keys = std::move(keys);
    return r;
}

// Three levels below the root, each entered from a directory entry that the user changed.
struct Nest {
    // da, db, dc and after are byte offsets of directory entries within the image, ready for
    // load16 and for the lists of changed entries.
    FatImage img{test::floppy144()};
    FatImage::DirId d1 = 0, d2 = 0, d3 = 0;
    std::size_t da = 0, db = 0, dc = 0, after = 0;
};

// The order of creation fixes the order of the walk and the entry positions the tests rely on: D1
// is the first root entry, and F1.TXT pushes D2 to index 3 of D1. F1.TXT does not match D*.* and
// so gets no question, and DAFTER.TXT comes up after the whole nest below D1 is done.
Nest buildNest() {
    Nest n;
    n.d1 = n.img.addDirectory(FatImage::root, "D1", oldStamp);
    n.after = n.img.addFile(FatImage::root, "DAFTER.TXT", oldStamp);
    n.img.addFile(n.d1, "F1.TXT", oldStamp);
    n.d2 = n.img.addDirectory(n.d1, "D2", oldStamp);
    n.d3 = n.img.addDirectory(n.d2, "D3", oldStamp);
    n.da = n.img.addFile(n.d3, "DA.TXT", oldStamp);
    n.db = n.img.addFile(n.d3, "DB.TXT", oldStamp);
    n.dc = n.img.addFile(n.d3, "DC.TXT", oldStamp);
    return n;
}

// The index counts the two dot entries, so the first entry added to a directory has index 2. The
// result holds while the index falls within the directory's first cluster.
std::size_t entryOffset(const FatImage& img, FatImage::DirId dir, int index) {
    return std::size_t{img.firstSectorOfCluster(img.firstCluster(dir))} * img.geometry().bytesPerSector +
           std::size_t(index) * 32;
}

TEST(WalkPrompt, ExitThreeLevelsDownWritesBackInnermostFirst) {
    // Five different key presses have to act as Exit: the letters e and x, Escape (27), Ctrl-C (3)
    // and a press whose two values are both zero.
    for (KeyPress exitKey : {KeyPress{'e', 0x12}, KeyPress{'x', 0x2D}, KeyPress{27, 1}, KeyPress{3, 0x2E},
                             KeyPress{0, 0}}) {
        SCOPED_TRACE(int(exitKey.character));
        Nest n = buildNest();
        // The four yes answers go to D1, D2, D3 and DA.TXT, in either letter case, and the Exit
        // key answers the question for DB.TXT. At that moment each of the four open levels holds
        // one change not yet written.
        test::WalkRequest r = confirmRequest("D*.*", {{'y', 0}, {'Y', 0}, {'y', 0}, {'y', 0}, exitKey});
        test::WalkOutcome o = test::runWalk(n.img.bytes(), r);
        EXPECT_EQ(o.exitCode, exitcode::success);
        EXPECT_EQ(o.out, "C:\\D1            " + prompt + "Yes\r\n" +
                             "C:\\D1\\D2            " + prompt + "Yes\r\n" +
                             "C:\\D1\\D2\\D3            " + prompt + "Yes\r\n" +
                             "C:\\D1\\D2\\D3\\DA.TXT        " + prompt + "Yes\r\n" +
                             "C:\\D1\\D2\\D3\\DB.TXT        " + prompt +
                             "Writing previous changes and exiting\r\n");
        EXPECT_EQ(o.keysRead, 5);
        const std::uint32_t bps = n.img.geometry().bytesPerSector;
        // One sector per level, from D3 out to the root. DA.TXT lies in D3's sector, the entry of
        // D3 in D2's, the entry of D2 in D1's and the entry of D1 in the root's.
        std::vector<std::uint32_t> innermostFirst = {n.img.firstSectorOfCluster(n.img.firstCluster(n.d3)),
                                                     n.img.firstSectorOfCluster(n.img.firstCluster(n.d2)),
                                                     n.img.firstSectorOfCluster(n.img.firstCluster(n.d1)),
                                                     n.img.firstRootSector()};
        EXPECT_EQ(test::writtenSectors(o), innermostFirst);
        // Nothing is read after the Exit answer: the four write-backs are the last transfers.
        ASSERT_GE(o.transfers.size(), 4u);
        for (std::size_t i = o.transfers.size() - 4; i < o.transfers.size(); ++i) EXPECT_TRUE(o.transfers[i].write);
        // D3 is entry 2 of D2, right after the dot entries; D2 is entry 3 of D1, after F1.TXT; D1
        // is the very first entry of the root directory.
        std::vector<std::size_t> changed = {n.da, entryOffset(n.img, n.d2, 2), entryOffset(n.img, n.d1, 3),
                                            std::size_t{n.img.firstRootSector()} * bps};
        EXPECT_TRUE(test::onlyStampsDiffer(n.img.bytes(), o.image, changed));
        // A packed time keeps the hour from bit 11 up, so 12 << 11 is noon with minutes and
        // seconds zero.
        for (std::size_t e : changed) EXPECT_EQ(load16(o.image, e + fat::entry::time), 12 << 11);
        // The entry on which Exit was answered keeps its old time.
        EXPECT_EQ(load16(o.image, n.db + fat::entry::time), load16(n.img.bytes(), n.db + fat::entry::time));
        if (test::toolPresent("fsck.fat")) {
            auto [before, after] = test::fsckBeforeAndAfter(n.img.bytes(), o.image);
            EXPECT_TRUE(after.clean) << after.text;
        }
    }
}

TEST(WalkPrompt, ExitInPreviewModeWritesNothing) {
    Nest n = buildNest();
    test::WalkRequest r = confirmRequest("D*.*", {{'y', 0}, {'y', 0}, {'y', 0}, {27, 1}});
    // With writes disabled the questions are still asked, but the Exit answer on DA.TXT leaves its
    // line as it stands: the message about writing previous changes must not appear when nothing
    // will be written.
    r.flags.writesEnabled = false;
    test::WalkOutcome o = test::runWalk(n.img.bytes(), r);
    EXPECT_EQ(o.exitCode, exitcode::success);
    EXPECT_EQ(o.out, "C:\\D1            " + prompt + "Yes\r\n" + "C:\\D1\\D2            " + prompt + "Yes\r\n" +
                         "C:\\D1\\D2\\D3            " + prompt + "Yes\r\n" + "C:\\D1\\D2\\D3\\DA.TXT        " +
                         prompt);
    EXPECT_TRUE(test::writtenSectors(o).empty());
    EXPECT_EQ(o.image, n.img.bytes());
}

TEST(WalkPrompt, NoLeavesTheSectorUnwritten) {
    Nest n = buildNest();
    // Answering No to a directory declines its stamp but does not keep the walk out of it. That is
    // why seven answers are needed, including those for the files in D3.
    test::WalkRequest r = confirmRequest("D*.*", std::vector<KeyPress>(7, KeyPress{'n', 0x31}));
    test::WalkOutcome o = test::runWalk(n.img.bytes(), r);
    EXPECT_EQ(o.keysRead, 7);  // D1, D2, D3, DA, DB, DC, DAFTER
    EXPECT_TRUE(test::writtenSectors(o).empty());
    EXPECT_EQ(o.image, n.img.bytes());
}

TEST(WalkPrompt, AllEndsThePromptsForTheWholeRun) {
    Nest n = buildNest();
    // No goes to D1 and All to D2. All changes the entry it was asked about and those after it,
    // also back in the root once the nest is left.
    test::WalkRequest r = confirmRequest("D*.*", {{'n', 0}, {'a', 0x1E}});
    test::WalkOutcome o = test::runWalk(n.img.bytes(), r);
    EXPECT_EQ(o.keysRead, 2);
    EXPECT_EQ(o.out, "C:\\D1            " + prompt + "No\r\n" + "C:\\D1\\D2            " + prompt +
                         "Changing all remaining files\r\n" + "C:\\D1\\D2\\D3            \r\n" +
                         "C:\\D1\\D2\\D3\\DA.TXT        \r\n" + "C:\\D1\\D2\\D3\\DB.TXT        \r\n" +
                         "C:\\D1\\D2\\D3\\DC.TXT        \r\n" + "C:\\DAFTER.TXT    \r\n");
    // D1 is absent because its own entry was declined before All was given, even though entries
    // below it change.
    std::vector<std::size_t> changed = {entryOffset(n.img, n.d1, 3), entryOffset(n.img, n.d2, 2), n.da, n.db,
                                        n.dc, n.after};
    EXPECT_TRUE(test::onlyStampsDiffer(n.img.bytes(), o.image, changed));
}

TEST(WalkPrompt, OtherKeyLeavesTheLineOpenAndGoesOn) {
    FatImage img(test::floppy144());
    std::size_t a = img.addFile(FatImage::root, "A.TXT", oldStamp);
    std::size_t b = img.addFile(FatImage::root, "B.TXT", oldStamp);
    // The q answers the question for A.TXT and is neither echoed nor asked again. The entry stays
    // unchanged, no line end is written, and the line of B.TXT continues on the same screen line.
    test::WalkOutcome o = test::runWalk(img.bytes(), confirmRequest("*.TXT", {{'q', 0x10}, {'y', 0x15}}, false));
    EXPECT_EQ(o.out, "C:\\A.TXT         " + prompt + "C:\\B.TXT         " + prompt + "Yes\r\n");
    EXPECT_EQ(load16(o.image, a + fat::entry::time), load16(img.bytes(), a + fat::entry::time));
    EXPECT_EQ(load16(o.image, b + fat::entry::time), 12 << 11);
    EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {b}));
}

// The walk's own failure lines come after the disk's error texts, and the run ends with the
// disk-failure code; changes held in the buffers of enclosing levels are then not written.
TEST(WalkFailure, TransfersThatFail) {
    FatImage img(test::floppy144());
    auto work = img.addDirectory(FatImage::root, "WORK", oldStamp);
    img.addFile(work, "A.TXT", oldStamp);
    img.addFile(FatImage::root, "Z.TXT", oldStamp);
    auto full = img.addDirectory(FatImage::root, "FULL", oldStamp);
    // Fourteen files and the two dot entries make 16 entries of 32 bytes, which fill the 512-byte
    // sector exactly. No unused entry marks the end of FULL, so the walk has to look in the FAT
    // for a next cluster. WORK has room left and needs no such read.
    for (int i = 0; i < 14; ++i) {
        std::string name = "F";
        name += std::to_string(i);
        name += ".TXT";
        img.addFile(full, name, oldStamp);
    }
    const std::uint32_t workSector = img.firstSectorOfCluster(img.firstCluster(work));
    const std::uint32_t fullSector = img.firstSectorOfCluster(img.firstCluster(full));
    const std::uint32_t rootSector = img.firstRootSector();
    // Transfers without failure: read root, read WORK, write WORK, read FULL, write FULL,
    // read FAT, write root.
    struct Case {
        const char* name;
        // Counts transfers from 1, reads and writes together.
        std::size_t failing;
        std::string lastLine;
        // Sectors whose writes succeeded before the failure, in order.
        std::vector<std::uint32_t> written;
    };
    // The root sector appears in no list, since its changes stay in the buffer until the last
    // transfer. When the FAT read fails as transfer 6, WORK and FULL are already on the disk, but
    // the new stamps of the root's own entries are lost.
    const Case cases[] = {
        {"root read", 1, "Error reading root directory", {}},
        {"subdirectory read", 2, "Error reading subdirectory", {}},
        {"subdirectory write-back", 3, "Error writing sector " + std::to_string(workSector), {}},
        {"second subdirectory read", 4, "Error reading subdirectory", {workSector}},
        {"FAT read", 6, "Error reading File Allocation Table (FAT) sector 1", {workSector, fullSector}},
        {"root write-back", 7, "Error writing sector " + std::to_string(rootSector), {workSector, fullSector}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WalkRequest r = confirmRequest("*.TXT", {}, true);
        // The request is made without questions, as no keys are supplied, and its pattern is
        // widened to *.* so that the directory entries are stamped too.
        r.flags.confirmEach = false;
        r.pattern = "*.*";
        std::vector<std::uint8_t> before = img.bytes();
        // Run with the chosen transfer failing (a read error word: "Read error").
        test::ScriptedMachine m;
        m.mapDrive('C', before);
        // Set for this run alone, on a fresh machine per case, so that transfer counts start again
        // and no earlier write remains in the image.
        m.failTransfer = c.failing;
        m.failWord = 0x000B;
        int code = test::runBody(m, [&] {
            // The body does by hand what the walk needs beforehand: the settings and the pattern
            // are shared state that the walk reads, and the drive is opened before its root
            // directory is walked.
            settings() = r.flags;
            namePattern() = makeNamePattern(r.pattern);
            openDrive('C');
            walkRootDirectory("", r.dateSpec, "C:\\");
        });
        // The settings outlive the run, so they are put back to their defaults to keep this case's
        // flags out of whatever runs next.
        settings() = Settings{};
        EXPECT_EQ(code, exitcode::diskFailure);
        // The same error word is used for failing reads and writes, so the first line says "Read
        // error" even in the write-back cases; the second line tells them apart.
        EXPECT_EQ(m.con, "Read error\r\n" + c.lastLine + "\r\n");
        std::vector<std::uint32_t> written;
        for (std::size_t i = 0; i < m.transfers.size(); ++i) {
            // The failing transfer is recorded as well, at index failing - 1, and is left out here
            // because a failed write must not count as written.
            if (m.transfers[i].write && i + 1 != c.failing) written.push_back(m.transfers[i].firstSector);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(m.transfers.size(), c.failing);  // nothing after the failure
        // Without a completed write the image must be identical byte for byte. Otherwise the
        // sectors written may differ from the original in stamp bytes, and in nothing else.
        if (c.written.empty()) {
            EXPECT_EQ(m.image('C'), before);
        } else {
            EXPECT_TRUE(test::onlyStampBytesDiffer(before, m.image('C')));
        }
    }
}

}  // namespace
}  // namespace stampel
