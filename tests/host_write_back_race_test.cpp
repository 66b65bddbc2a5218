// Another program writes the image while a run waits at a confirmation prompt (mtools takes no
// lock on an image file): the sector written back afterwards is the one on the disk then, with
// only the run's stamp changes in it, and the undo log holds it as it was just before.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/le.h"
#include "driver/driver.h"
#include "fat/entry.h"
#include "host/host_machine.h"
#include "host/stamp_write_back.h"
#include "image/drive_table.h"
#include "image/error_words.h"
#include "machine/termination.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"
#include "undo/log.h"

namespace stampel::host {
namespace {

using test::FatImage;

const test::Stamp oldStamp = test::packedStamp(1990, 6, 15, 8, 0, 0);
constexpr std::uint16_t noon = 12 << 11;
constexpr std::size_t rootSector = 19;  // of the 1.44 MB floppy

// The host machine with keys that come from the script: before the first answer the race
// runs, then every prompt is answered Y.
class RacingMachine : public HostMachine {
public:
    RacingMachine(HostSetup setup, DriveTable& drives, std::function<void()> race)
        : HostMachine(std::move(setup), drives), race(std::move(race)) {}
    KeyPress readKey() override {
        if (race) {
            race();
            race = nullptr;
        }
        return KeyPress{'Y', 0x15};
    }

private:
    std::function<void()> race;
};

struct RaceOutcome {
    int exitCode = -1;
    std::string console;
};

// The run with an undo log at scratch/run.undo.
RaceOutcome runWithRace(const std::string& image, const std::string& scratch, std::function<void()> race) {
    std::string consoleFile = scratch + "/console.txt";
    int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int con = ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    HostSetup setup;
    setup.commandTail = "/c /s t=12:00 C:\\*.*";
    setup.terminalPath = "/nonexistent/tty";
    setup.outputFd = out;
    setup.consoleFd = con;
    setup.fixedClock = DosDateTime{DosDate{2001, 3, 2}, DosTime{13, 45, 10, 0}};
    DriveTable drives;
    drives.map('C', DriveSpec{image, DriveSpec::Where::automatic, 0, 0});
    std::string error;
    EXPECT_TRUE(recordUndo(drives, scratch + "/run.undo", false, error)) << error;
    RaceOutcome o;
    {
        RacingMachine m(setup, drives, std::move(race));
        runProgram(m, [] { stampelMain(HostRequests{}); });
        o.exitCode = m.finalExitCode();
    }
    ::close(out);
    ::close(con);
    std::vector<std::uint8_t> text = test::readFile(consoleFile);
    o.console.assign(text.begin(), text.end());
    return o;
}

// Writes 32 bytes into the image at offset, as another program's write of one entry.
void writeEntry(const std::string& image, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> all = test::readFile(image);
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(offset));
    test::writeFile(image, all);
}

std::vector<std::uint8_t> entryBytes(std::string_view name, std::uint16_t cluster) {
    std::vector<std::uint8_t> e(32, 0);
    std::string n = test::entryName(name);
    std::copy(n.begin(), n.end(), e.begin());
    e[fat::entry::attribute] = 0x20;
    store16(e, fat::entry::time, oldStamp.time);
    store16(e, fat::entry::date, oldStamp.date);
    store16(e, fat::entry::firstCluster, cluster);
    return e;
}

TEST(WriteBackRace, AnEntryWrittenWhileTheRunWaitsIsKept) {
    struct Case {
        const char* name;
        bool needsMtools;
        // What the other program does to the image in dir (its root entry A.TXT at aEntry).
        std::function<void(const std::string& image, const std::string& dir, std::size_t aEntry)> race;
        bool aChanged;        // whether A.TXT keeps the run's new stamp
        std::string console;  // what the run says about it
    };
    const Case cases[] = {
        {"mcopy adds a file to the same root sector", true,
         [](const std::string& image, const std::string& dir, std::size_t) {
             ASSERT_EQ(test::runCommand("cd " + test::shellQuote(dir) + " && echo new > new.txt && mcopy -i " +
                                        test::shellQuote(image) + " new.txt ::NEW.TXT"),
                       0);
         },
         true, ""},
        {"an entry is written into a free slot of the sector", false,
         [](const std::string& image, const std::string&, std::size_t aEntry) {
             writeEntry(image, aEntry + 3 * 32, entryBytes("LATE.TXT", 0));
         },
         true, ""},
        {"the entry being changed is replaced", false,
         [](const std::string& image, const std::string&, std::size_t aEntry) {
             writeEntry(image, aEntry, entryBytes("OTHER.TXT", 0));
         },
         false,
         "stampel: C: sector 19, entry 0: changed by another program during the run; its stamp is left as "
         "that program wrote it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMtools && !test::toolPresent("mcopy")) continue;
        test::TempDir dir;
        std::string image = dir.file("f.img");
        FatImage img(test::floppy144());
        std::size_t a = img.addFile(FatImage::root, "A.TXT", oldStamp);
        std::size_t b = img.addFile(FatImage::root, "B.TXT", oldStamp);
        ASSERT_EQ(a, rootSector * 512);
        img.save(image);
        std::vector<std::uint8_t> raced;  // the image as the other program left it
        RaceOutcome o = runWithRace(image, dir.path(), [&] {
            c.race(image, dir.path(), a);
            raced = test::readFile(image);
        });
        EXPECT_EQ(o.exitCode, 0) << o.console;
        EXPECT_EQ(o.console, c.console);
        std::vector<std::uint8_t> after = test::readFile(image);
        ASSERT_FALSE(raced.empty());
        // Against the image as the other program left it, only the run's stamps differ.
        std::vector<std::size_t> changed = {b};
        if (c.aChanged) changed.push_back(a);
        EXPECT_TRUE(test::onlyStampsDiffer(raced, after, changed));
        EXPECT_EQ(load16(after, b + fat::entry::time), noon);
        EXPECT_EQ(load16(after, a + fat::entry::time) == noon, c.aChanged);
        if (test::toolPresent("fsck.fat")) {
            test::FsckReport f = test::fsckReport(image);
            EXPECT_TRUE(f.clean) << f.text;
        }
        // The log holds the sector as it was just before the write: undoing it keeps the other
        // program's work.
        UndoOutcome undone;
        std::string error;
        EXPECT_TRUE(applyUndoLog(dir.file("run.undo"), undone, error, 0)) << error;
        EXPECT_TRUE(undone.closed);
        EXPECT_EQ(test::readFile(image), raced);
    }
}

// The root's sector is written back only after every subtree below it: however many sectors
// the subtrees read meanwhile (a large volume reads tens of thousands), what the root's buffer
// held is still there for the merge.
TEST(WriteBackStore, TheRootSectorOutlivesAnyNumberOfReadsBelowIt) {
    constexpr std::uint16_t sectorSize = 512;
    StampWriteBack store(false);
    std::vector<std::uint8_t> root(sectorSize, 0x20), below(sectorSize, 0x20);
    store.rememberRead(0, root.data(), rootSector, 1, sectorSize, root.data());
    for (std::uint32_t sector = 1000; sector < 1000 + 70000; ++sector) {
        store.rememberRead(0, below.data(), sector, 1, sectorSize, below.data());
    }
    std::vector<std::uint8_t> disk = root;
    store16(root, fat::entry::time, noon);  // the change engine's work in the root's buffer
    std::vector<std::string> notices;
    std::string error;
    ASSERT_TRUE(store.merge(0, rootSector, 1, sectorSize, root.data(), disk, notices, error)) << error;
    EXPECT_EQ(disk, root);
    EXPECT_TRUE(notices.empty());
    // A buffer that has moved on to the next sector cannot write back the one before it.
    EXPECT_FALSE(store.merge(0, 1000, 1, sectorSize, below.data(), disk, notices, error));
}

// A buffer that a finished level let go is given to the next level that starts, wherever it
// stands in the tree (the allocator hands freed buffers out again in its own order). A read into
// such a buffer must not drop the sector of a level that is still open.
TEST(WriteBackStore, ABufferHandedOutAgainKeepsEveryOpenLevelsSector) {
    constexpr std::uint16_t sectorSize = 512;
    StampWriteBack store(false);
    std::vector<std::uint8_t> a(sectorSize, 0x20), b(sectorSize, 0x20), c(sectorSize, 0x20);
    store.rememberRead(0, a.data(), 100, 1, sectorSize, a.data());  // a level
    store.rememberRead(0, b.data(), 200, 1, sectorSize, b.data());  // its child
    store.rememberRead(0, c.data(), 300, 1, sectorSize, c.data());  // the child's child
    // Both children end; the first level enters another directory, which gets c's buffer, and
    // that one's child gets b's.
    store.rememberRead(0, c.data(), 400, 1, sectorSize, c.data());
    store.rememberRead(0, b.data(), 500, 1, sectorSize, b.data());
    struct Write {
        std::vector<std::uint8_t>* buffer;
        std::uint32_t sector;
    };
    // Each level writes its sector back as it ends, the deepest first.
    for (Write w : {Write{&b, 500}, Write{&c, 400}, Write{&a, 100}}) {
        std::vector<std::uint8_t> disk = *w.buffer;
        store16(*w.buffer, fat::entry::time, noon);
        std::vector<std::string> notices;
        std::string error;
        ASSERT_TRUE(store.merge(0, w.sector, 1, sectorSize, w.buffer->data(), disk, notices, error))
            << "sector " << w.sector << ": " << error;
        EXPECT_EQ(disk, *w.buffer) << "sector " << w.sector;
        store.rememberWritten(0, w.buffer->data(), w.sector, 1, sectorSize, disk.data());
    }
}

}  // namespace
}  // namespace stampel::host

namespace stampel::host {
namespace {

// The contract at the machine interface (machine/machine.h), through the host's absolute
// transfers on a floppy image: a write is matched to the last read into its buffer, a read
// ends nothing but its own buffer's read, and a write ends the buffers read into after it. A
// drive opened read-only keeps nothing and takes no write, matched or not.
TEST(WriteBackContract, AWriteIsMatchedToTheLastReadIntoItsBuffer) {
    constexpr std::uint16_t subSector = 33;  // the first data sector: SUB's only cluster
    struct Step {
        bool write;
        int buffer;
        std::uint16_t sector;
        std::uint16_t count = 1;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the last one is the write looked at
        bool accepted;
        bool readOnly = false;  // the drive opened as a preview opens it
    } cases[] = {
        {"read, then written back", {{false, 0, rootSector}, {true, 0, rootSector}}, true},
        {"the buffer never read", {{true, 0, rootSector}}, false},
        {"another sector read into the buffer since", {{false, 0, rootSector}, {false, 0, subSector}, {true, 0, rootSector}}, false},
        {"written back from another buffer", {{false, 0, rootSector}, {false, 1, subSector}, {true, 1, rootSector}}, false},
        {"a start other than the read's", {{false, 0, rootSector}, {true, 0, rootSector + 1}}, false},
        {"more sectors than were read", {{false, 0, rootSector}, {true, 0, rootSector, 2}}, false},
        {"fewer sectors than were read", {{false, 0, rootSector, 2}, {true, 0, rootSector}}, true},
        {"reads into other buffers below it, one of them again and again",
         {{false, 0, rootSector}, {false, 1, subSector}, {false, 2, subSector}, {false, 1, subSector + 1},
          {false, 1, subSector}, {true, 0, rootSector}},
         true},
        {"a read into a buffer used before ends nothing read after that",
         {{false, 0, rootSector}, {false, 1, subSector}, {false, 2, subSector + 1}, {false, 1, subSector + 2},
          {true, 2, subSector + 1}},
         true},
        {"the same sector read into another buffer since", {{false, 0, rootSector}, {false, 1, rootSector}, {true, 0, rootSector}}, true},
        {"a buffer read after one that was written back since",
         {{false, 0, rootSector}, {false, 1, subSector}, {true, 0, rootSector}, {true, 1, subSector}},
         false},
        {"a second write from the buffer after its first", {{false, 0, rootSector}, {true, 0, rootSector}, {true, 0, rootSector}}, true},
        {"read-only: read, then written back", {{false, 0, rootSector}, {true, 0, rootSector}}, false, true},
        {"read-only: the buffer never read", {{true, 0, rootSector}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string image = dir.file("f.img");
        FatImage img(test::floppy144());
        img.addFile(FatImage::root, "A.TXT", oldStamp);
        img.addDirectory(FatImage::root, "SUB", oldStamp);
        img.save(image);
        const std::vector<std::uint8_t> before = test::readFile(image);
        int con = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        HostSetup setup;
        setup.terminalPath = "/nonexistent/tty";
        setup.outputFd = con;
        setup.consoleFd = con;
        DriveTable drives;
        drives.setWritesExpected(!c.readOnly);
        drives.map('C', DriveSpec{image, DriveSpec::Where::automatic, 0, 0});
        TransferResult last;
        {
            HostMachine host(setup, drives);
            Machine& m = host;
            std::vector<std::vector<std::uint8_t>> buffers(3, std::vector<std::uint8_t>(2 * 512));
            for (const Step& s : c.steps) {
                std::uint8_t* b = buffers[static_cast<std::size_t>(s.buffer)].data();
                if (!s.write) {
                    ASSERT_TRUE(m.absoluteRead(DriveIndex{2}, s.count, s.sector, b).ok);
                    continue;
                }
                store16(std::span(b, 32), fat::entry::time, noon);  // the first entry's time word
                last = m.absoluteWrite(DriveIndex{2}, s.count, s.sector, b);
            }
            std::string error;
            EXPECT_TRUE(drives.closeAll(error)) << error;
        }
        ::close(con);
        std::vector<std::uint8_t> text = test::readFile(dir.file("console.txt"));
        std::string console(text.begin(), text.end());
        const Step& w = c.steps.back();
        EXPECT_EQ(last.ok, c.accepted) << console;
        std::vector<std::uint8_t> after = test::readFile(image);
        std::size_t timeWord = std::size_t{w.sector} * 512 + fat::entry::time;
        if (c.accepted) {
            EXPECT_EQ(load16(after, timeWord), noon);
            EXPECT_EQ(console, "");
            continue;
        }
        EXPECT_EQ(load16(after, timeWord), load16(before, timeWord));
        if (c.readOnly) {
            EXPECT_EQ(last.errorWord, errorword::writeProtected);
            EXPECT_EQ(console, "");
            continue;
        }
        EXPECT_EQ(last.errorWord, errorword::writeFault);
        EXPECT_EQ(console, "stampel: C: sector " + std::to_string(w.sector) +
                               " is written without being read first\n");
    }
}

}  // namespace
}  // namespace stampel::host
