// The undo log: recorded before each write, put back newest first, refused when it does not
// fit the image or records more than a run can write.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/drive_table.h"
#include "support/files.h"
#include "tools/fat_image.h"
#include "undo/log.h"
#include "undo/record.h"

namespace stampel::host {
namespace {

using test::TempDir;

constexpr std::uint8_t driveC = 2;

// bytes with the time and date words of every entry slot set from seed: what a run may write.
std::vector<std::uint8_t> stamped(std::vector<std::uint8_t> bytes, std::uint8_t seed) {
    for (std::size_t slot = 0; slot + 32 <= bytes.size(); slot += 32) {
        for (std::size_t b = 22; b < 26; ++b) bytes[slot + b] = static_cast<std::uint8_t>(seed + slot / 32 + b);
    }
    return bytes;
}

struct UndoFixture : ::testing::Test {
    TempDir dir;
    std::string image = dir.file("u.img");
    std::string log = dir.file("u.log");
    std::vector<std::uint8_t> original;

    void SetUp() override {
        test::FatImage img(test::floppy144());
        img.addFile(test::FatImage::root, "A.TXT", test::packedStamp(2000, 1, 1, 0, 0, 0));
        // Distinct contents everywhere, so that a sector put back in the wrong place shows.
        std::vector<std::uint8_t>& bytes = img.bytes();
        for (std::size_t i = 100 * 512; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 512 + i);
        img.save(image);
        original = test::readFile(image);
    }

    // A run that writes: the given writes, each (first sector, count, seed), on drive C.
    void run(const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint8_t>>& writes,
             const DriveSpec& driveSpec) {
        DriveTable table;
        std::string error;
        ASSERT_TRUE(recordUndo(table, log, false, error)) << error;
        table.map('C', driveSpec);
        for (auto [first, count, seed] : writes) {
            std::vector<std::uint8_t> data(std::size_t{count} * 512);
            ASSERT_TRUE(table.read(driveC, first, count, data.data()).ok);
            data = stamped(data, seed);
            ASSERT_TRUE(table.write(driveC, first, count, data.data()).ok);
        }
        ASSERT_TRUE(table.closeAll(error)) << error;
    }
    DriveSpec whole() const { return DriveSpec{image, DriveSpec::Where::automatic, 0, 0}; }

    // The records of the log as it stands.
    std::vector<UndoRecord> records() const {
        undofile::DecodedLog decoded;
        std::string reason;
        EXPECT_TRUE(undofile::decode(test::readFile(log), decoded, reason)) << reason;
        return decoded.records;
    }
    // A log of rs with valid checksums, with a closing record that counts closingCount
    // records (-1: as many as there are) when closed.
    static std::vector<std::uint8_t> forged(const std::vector<UndoRecord>& rs, bool closed, int closingCount = -1,
                                            bool allStamps = false) {
        std::vector<std::uint8_t> l = undofile::header(allStamps);
        for (const UndoRecord& r : rs) {
            std::vector<std::uint8_t> e = undofile::encode(r);
            l.insert(l.end(), e.begin(), e.end());
        }
        if (closed) {
            std::vector<std::uint8_t> c =
                undofile::encodeClosing(closingCount < 0 ? rs.size() : static_cast<std::size_t>(closingCount));
            l.insert(l.end(), c.begin(), c.end());
        }
        return l;
    }

    std::string applyFails() {
        UndoOutcome outcome;
        std::string error;
        EXPECT_FALSE(applyUndoLog(log, outcome, error, 0));
        return error;
    }
};

TEST_F(UndoFixture, RoundTripPutsBackEveryByte) {
    run({{19, 1, 1}, {200, 3, 2}, {19, 1, 3}, {201, 1, 4}, {2879, 1, 5}}, whole());
    ASSERT_NE(test::readFile(image), original);
    UndoOutcome outcome;
    std::string error;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(test::readFile(image), original);
    EXPECT_EQ(outcome.records, 5u);
    EXPECT_EQ(outcome.sectors, 5u);  // 19, 200, 201, 202 and 2879, each once
    EXPECT_EQ(outcome.sectorsAlreadyBack, 0u);
    EXPECT_TRUE(outcome.closed);
    // Applying twice is harmless: every sector already holds what it held before.
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(outcome.records, 5u);
    EXPECT_EQ(outcome.sectors, 0u);
    EXPECT_EQ(outcome.sectorsAlreadyBack, 5u);
    EXPECT_EQ(test::readFile(image), original);
}

TEST_F(UndoFixture, RoundTripOnAVolumeAtAnOffset) {
    std::vector<std::uint8_t> padded(8192, 0x5A);
    padded.insert(padded.end(), original.begin(), original.end());
    test::writeFile(image, padded);
    run({{19, 2, 9}, {33, 1, 8}}, DriveSpec{image, DriveSpec::Where::offset, 0, 8192});
    UndoOutcome outcome;
    std::string error;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(test::readFile(image), padded);
}

TEST_F(UndoFixture, ExistingLogIsNotOverwritten) {
    test::writeFile(log, {1, 2, 3});
    DriveTable table;
    std::string error;
    EXPECT_FALSE(recordUndo(table, log, false, error));
    EXPECT_EQ(error, "undo log " + log + ": already exists (undo or remove it first)");
    EXPECT_EQ(test::readFile(log), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(recordUndo(table, dir.file("no/such/dir.log"), false, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(UndoFixture, RefusesLogsThatDoNotFit) {
    run({{19, 1, 1}, {200, 2, 2}}, whole());
    std::vector<std::uint8_t> goodLog = test::readFile(log);
    std::vector<std::uint8_t> changed = test::readFile(image);
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string reason;
    } cases[] = {
        {"sectorChangedSinceTheRun",
         [&] {
             auto b = changed;
             b[200 * 512 + 7] ^= 1;
             test::writeFile(image, b);
         },
         "sector 200 has changed since the log was written"},
        {"otherVolumeAtThePath",
         [&] {
             auto b = changed;
             b[39] ^= 0xFF;  // the volume serial number
             test::writeFile(image, b);
         },
         "the volume's boot sector differs from the one the log was made on"},
        {"otherSize",
         [&] {
             auto b = changed;
             b[19] = 0x00;  // 2880 sectors become 2816
             test::writeFile(image, b);
         },
         "the volume's size differs"},
        {"flippedByteInARecord",
         [&] {
             auto l = goodLog;
             l[16 + 200] ^= 0x01;
             test::writeFile(log, l);
         },
         "checksum mismatch"},
        {"recordCutOutOfTheMiddle",
         [&] {
             auto l = goodLog;
             l.erase(l.begin() + 16 + 100, l.begin() + 16 + 600);
             test::writeFile(log, l);
         },
         "is damaged"},
        {"notALog", [&] { test::writeFile(log, std::vector<std::uint8_t>(100, 'x')); }, "not an undo log"},
        {"noLog", [&] { ::unlink(log.c_str()); }, "cannot open"},
        {"noImage", [&] { ::unlink(image.c_str()); }, "cannot open"},
        // Logs whose every checksum holds, forged to put back what no run writes.
        {"forgedRecordOnTheFat",
         [&] {
             UndoRecord r = records()[0];
             r.firstSector = 1;
             r.newBytes.assign(changed.begin() + 512, changed.begin() + 1024);
             r.oldBytes = r.newBytes;
             r.oldBytes[22] ^= 0xFF;  // a stamp byte's place, but in the FAT
             test::writeFile(log, forged({records()[0], r}, true));
         },
         "undo log record 2 (sector 1) lies outside the volume's directory sectors"},
        {"forgedRecordBeyondTheStamps",
         [&] {
             std::vector<UndoRecord> rs = records();
             rs[1].oldBytes[512 + 7] ^= 0x01;  // a name byte in its second sector
             test::writeFile(log, forged(rs, true));
         },
         "undo log record 2 (sector 200) changes more than the stamps of entries (bytes 22 to 25; "
         "the log is of a run without --all-stamps)"},
        {"creationStampWithoutAllStamps",
         [&] {
             std::vector<UndoRecord> rs = records();
             rs[0].oldBytes[32 + 14] ^= 0x01;
             test::writeFile(log, forged(rs, true));
         },
         "undo log record 1 (sector 19) changes more than the stamps"},
        {"oneSectorOfAWriteChanged",
         [&] {
             auto b = changed;
             b[201 * 512 + 22] ^= 0x40;  // a stamp byte, as neither the run nor an undo left it
             test::writeFile(image, b);
         },
         "sector 201 has changed since the log was written"},
        // The run's second write of sector 19 found other bytes than its first left: another
        // program wrote there between them, and its change would go with the undo.
        {"anotherWriteBetweenTwoOfTheRun",
         [&] {
             ::unlink(log.c_str());
             run({{19, 1, 1}, {19, 1, 2}}, whole());
             std::vector<UndoRecord> rs = records();
             rs[1].oldBytes[32 + 22] ^= 0x01;
             test::writeFile(log, forged(rs, true));
         },
         "sector 19 has changed since the log was written"},
        {"closingRecordCountsWrong", [&] { test::writeFile(log, forged({records()[0]}, true, 2)); },
         "the closing record counts 2 records, the log holds 1"},
        {"bytesAfterTheClosingRecord",
         [&] {
             auto l = goodLog;
             l.push_back(0);
             test::writeFile(log, l);
         },
         "the closing record is not the log's end"},
    };
    for (const Case& c : cases) {
        test::writeFile(image, changed);
        test::writeFile(log, goodLog);
        c.damage();
        std::vector<std::uint8_t> before;
        if (::access(image.c_str(), F_OK) == 0) before = test::readFile(image);
        std::string error = applyFails();
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        if (!before.empty()) {
            EXPECT_EQ(test::readFile(image), before) << c.name;
        }
    }
}

// An undo (or a run) stopped at any of its writes leaves every sector at some point of its
// history: as before the run, or as one of the run's writes left it. Every such mix is finished
// by the undo, back to the original byte for byte; the sectors already back are counted.
TEST_F(UndoFixture, AnUndoStoppedOnTheWayIsFinished) {
    run({{19, 1, 1}, {200, 2, 2}, {19, 1, 3}, {201, 1, 4}}, whole());
    std::vector<UndoRecord> rs = records();
    auto sectorBytes = [&](const std::vector<std::uint8_t>& bytes, std::size_t i) {
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(i * 512),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(i * 512 + 512));
    };
    auto originalOf = [&](std::uint32_t sector) { return sectorBytes(original, sector); };
    // Each sector's points: before the run, then after each write of it.
    const std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>> points = {
        {19, {originalOf(19), sectorBytes(rs[0].newBytes, 0), sectorBytes(rs[2].newBytes, 0)}},
        {200, {originalOf(200), sectorBytes(rs[1].newBytes, 0)}},
        {201, {originalOf(201), sectorBytes(rs[1].newBytes, 1), sectorBytes(rs[3].newBytes, 0)}},
    };
    for (std::size_t mix = 0; mix < 3 * 2 * 3; ++mix) {
        std::vector<std::uint8_t> b = original;
        std::size_t rest = mix;
        std::size_t back = 0;
        for (const auto& [sector, states] : points) {
            std::size_t at = rest % states.size();
            rest /= states.size();
            back += at == 0 ? 1 : 0;
            std::copy(states[at].begin(), states[at].end(), b.begin() + sector * 512);
        }
        SCOPED_TRACE("mix " + std::to_string(mix));
        test::writeFile(image, b);
        UndoOutcome outcome;
        std::string error;
        ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
        EXPECT_EQ(test::readFile(image), original);
        EXPECT_EQ(outcome.sectorsAlreadyBack, back);
        EXPECT_EQ(outcome.sectors, 3 - back);
    }
}

// A log without its closing record: the run was killed, or the log was cut. What it holds is
// put back, a record cut short at its end is left out, and the outcome says the log is open.
TEST_F(UndoFixture, ALogWithoutItsClosingRecordIsUndoneAsFarAsItGoes) {
    run({{19, 1, 1}, {200, 2, 2}, {300, 1, 3}}, whole());
    std::vector<std::uint8_t> afterThree = test::readFile(image);
    std::vector<UndoRecord> rs = records();
    ASSERT_EQ(rs.size(), 3u);
    std::vector<std::uint8_t> third = undofile::encode(rs[2]);
    std::vector<std::uint8_t> afterTwo = afterThree;  // the image had the run ended before the third write
    std::copy(original.begin() + 300 * 512, original.begin() + 301 * 512, afterTwo.begin() + 300 * 512);
    std::vector<std::uint8_t> onlyThird = original;  // what a log cut after two records leaves
    std::copy(afterThree.begin() + 300 * 512, afterThree.begin() + 301 * 512, onlyThird.begin() + 300 * 512);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> log;
        std::vector<std::uint8_t> image;     // before the undo
        std::size_t sectorsPutBack;
        std::vector<std::uint8_t> restored;  // after the undo
    };
    auto withTail = [&](std::size_t cut) {
        std::vector<std::uint8_t> l = forged({rs[0], rs[1]}, false);
        l.insert(l.end(), third.begin(), third.begin() + static_cast<std::ptrdiff_t>(cut));
        return l;
    };
    const Case cases[] = {
        {"killed after the last write", forged(rs, false), afterThree, 4, original},
        {"killed between the last record and its write", forged(rs, false), afterTwo, 3, original},
        {"cut at a record boundary", forged({rs[0], rs[1]}, false), afterThree, 3, onlyThird},
        {"cut inside its magic", withTail(3), afterThree, 3, onlyThird},
        {"cut inside a record", withTail(600), afterThree, 3, onlyThird},
        {"cut one byte short", withTail(third.size() - 1), afterThree, 3, onlyThird},
        {"closing record cut short", [&] {
             std::vector<std::uint8_t> l = forged(rs, true);
             l.resize(l.size() - 5);
             return l;
         }(), afterThree, 4, original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(log, c.log);
        test::writeFile(image, c.image);
        UndoOutcome outcome;
        std::string error;
        ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
        EXPECT_FALSE(outcome.closed);
        EXPECT_EQ(outcome.sectors, c.sectorsPutBack);
        EXPECT_EQ(test::readFile(image), c.restored);
    }
}

// A run with --all-stamps may change the creation and access stamps too; its log says so, and
// only such a log puts them back.
TEST_F(UndoFixture, CreationAndAccessBytesComeBackOnlyFromAnAllStampsLog) {
    run({{19, 1, 1}}, whole());
    std::vector<UndoRecord> rs = records();
    for (std::size_t b = 13; b < 20; ++b) rs[0].newBytes[32 + b] ^= 0x5A;
    std::vector<std::uint8_t> changed = test::readFile(image);
    std::copy(rs[0].newBytes.begin(), rs[0].newBytes.end(), changed.begin() + 19 * 512);
    for (bool allStamps : {false, true}) {
        SCOPED_TRACE(allStamps ? "--all-stamps" : "without --all-stamps");
        test::writeFile(image, changed);
        test::writeFile(log, forged(rs, true, -1, allStamps));
        UndoOutcome outcome;
        std::string error;
        EXPECT_EQ(applyUndoLog(log, outcome, error, 0), allStamps) << error;
        EXPECT_EQ(test::readFile(image), allStamps ? original : changed);
    }
}

// A run whose write failed may have recorded a write that never reached the disk: its log gets
// no closing record, so that the undo allows for the missing write and reports the log as open.
TEST_F(UndoFixture, AFailedWriteLeavesTheLogWithoutItsClosingRecord) {
    DriveTable table;
    std::string error;
    ASSERT_TRUE(recordUndo(table, log, false, error)) << error;
    table.map('C', whole());
    std::vector<std::uint8_t> data(512);
    ASSERT_TRUE(table.read(driveC, 19, 1, data.data()).ok);
    data = stamped(data, 1);
    ASSERT_TRUE(table.write(driveC, 19, 1, data.data()).ok);
    EXPECT_FALSE(table.write(driveC, 2880, 1, data.data()).ok);  // past the volume's end
    ASSERT_TRUE(table.closeAll(error)) << error;
    UndoOutcome outcome;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_FALSE(outcome.closed);
    EXPECT_EQ(outcome.records, 1u);
    EXPECT_EQ(test::readFile(image), original);
}

// When the record cannot be written, neither is the sector (the log's file-size limit stands
// in for a full disk).
TEST_F(UndoFixture, NoWriteWithoutItsRecord) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        DriveTable table;
        std::string error;
        if (!recordUndo(table, log, false, error)) ::_exit(10);
        table.map('C', whole());
        std::vector<std::uint8_t> last(512, 0);
        table.read(driveC, 20, 1, last.data());
        rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 1; i < 100; ++i) {
            std::vector<std::uint8_t> data = stamped(last, static_cast<std::uint8_t>(i));
            TransferResult r = table.write(driveC, 20, 1, data.data());
            if (!r.ok) {
                bool detail = table.writeFailureDetail(driveC).find("cannot write") != std::string::npos;
                std::vector<std::uint8_t> now(512);
                table.read(driveC, 20, 1, now.data());
                ::_exit(r.errorWord == 0x000A && detail && now == last ? 0 : 11);
            }
            last = data;
        }
        ::_exit(12);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // What was written before can still be undone.
    UndoOutcome outcome;
    std::string error;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(test::readFile(image), original);
}

}  // namespace
}  // namespace stampel::host
