// The undo log: recorded before each write, put back newest first, refused when it does not
// fit the image.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/drive_table.h"
#include "undo/log.h"
#include "support/fat_image.h"
#include "support/host_image_tools.h"

namespace stampel::host {
namespace {

using test::TempDir;

constexpr std::uint8_t driveC = 2;

std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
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
        original = test::readFileBytes(image);
    }

    // A run that writes: the given writes, each (first sector, count, seed), on drive C.
    void run(const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint8_t>>& writes,
             const DriveSpec& driveSpec) {
        DriveTable table;
        std::string error;
        ASSERT_TRUE(recordUndo(table, log, error)) << error;
        table.map('C', driveSpec);
        for (auto [first, count, seed] : writes) {
            std::vector<std::uint8_t> data = filled(std::size_t{count} * 512, seed);
            ASSERT_TRUE(table.write(driveC, first, count, data.data()).ok);
        }
        ASSERT_TRUE(table.closeAll(error)) << error;
    }
    DriveSpec whole() const { return DriveSpec{image, DriveSpec::Where::automatic, 0, 0}; }

    std::string applyFails() {
        UndoOutcome outcome;
        std::string error;
        EXPECT_FALSE(applyUndoLog(log, outcome, error, 0));
        return error;
    }
};

TEST_F(UndoFixture, RoundTripPutsBackEveryByte) {
    run({{19, 1, 1}, {200, 3, 2}, {19, 1, 3}, {201, 1, 4}, {2879, 1, 5}}, whole());
    ASSERT_NE(test::readFileBytes(image), original);
    UndoOutcome outcome;
    std::string error;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(test::readFileBytes(image), original);
    EXPECT_EQ(outcome.records, 5u);
    EXPECT_EQ(outcome.sectors, 7u);
    EXPECT_FALSE(outcome.ignoredTornRecord);
    // Applying twice is harmless: every sector already holds what it held before.
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_TRUE(outcome.alreadyUndone);
    EXPECT_EQ(outcome.records, 0u);
    EXPECT_EQ(test::readFileBytes(image), original);
}

TEST_F(UndoFixture, RoundTripOnAVolumeAtAnOffset) {
    std::vector<std::uint8_t> padded(8192, 0x5A);
    padded.insert(padded.end(), original.begin(), original.end());
    test::writeFileBytes(image, padded);
    run({{19, 2, 9}, {33, 1, 8}}, DriveSpec{image, DriveSpec::Where::offset, 0, 8192});
    UndoOutcome outcome;
    std::string error;
    ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << error;
    EXPECT_EQ(test::readFileBytes(image), padded);
}

TEST_F(UndoFixture, ExistingLogIsNotOverwritten) {
    test::writeFileBytes(log, {1, 2, 3});
    DriveTable table;
    std::string error;
    EXPECT_FALSE(recordUndo(table, log, error));
    EXPECT_EQ(error, "undo log " + log + ": already exists (undo or remove it first)");
    EXPECT_EQ(test::readFileBytes(log), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(recordUndo(table, dir.file("no/such/dir.log"), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(UndoFixture, RefusesLogsThatDoNotFit) {
    run({{19, 1, 1}, {200, 2, 2}}, whole());
    std::vector<std::uint8_t> goodLog = test::readFileBytes(log);
    std::vector<std::uint8_t> changed = test::readFileBytes(image);
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string reason;
    } cases[] = {
        {"sectorChangedSinceTheRun",
         [&] {
             auto b = changed;
             b[200 * 512 + 7] ^= 1;
             test::writeFileBytes(image, b);
         },
         "sector 200 has changed since the log was written"},
        {"otherVolumeAtThePath",
         [&] {
             auto b = changed;
             b[39] ^= 0xFF;  // the volume serial number
             test::writeFileBytes(image, b);
         },
         "the volume's boot sector differs from the one the log was made on"},
        {"otherSize",
         [&] {
             auto b = changed;
             b[19] = 0x00;  // 2880 sectors become 2816
             test::writeFileBytes(image, b);
         },
         "the volume's size differs"},
        {"flippedByteInARecord",
         [&] {
             auto l = goodLog;
             l[16 + 200] ^= 0x01;
             test::writeFileBytes(log, l);
         },
         "checksum mismatch"},
        {"recordCutOutOfTheMiddle",
         [&] {
             auto l = goodLog;
             l.erase(l.begin() + 16 + 100, l.begin() + 16 + 600);
             test::writeFileBytes(log, l);
         },
         "is damaged"},
        {"notALog", [&] { test::writeFileBytes(log, std::vector<std::uint8_t>(100, 'x')); }, "not an undo log"},
        {"noLog", [&] { ::unlink(log.c_str()); }, "cannot open"},
        {"noImage", [&] { ::unlink(image.c_str()); }, "cannot open"},
    };
    for (const Case& c : cases) {
        test::writeFileBytes(image, changed);
        test::writeFileBytes(log, goodLog);
        c.damage();
        std::vector<std::uint8_t> before;
        if (::access(image.c_str(), F_OK) == 0) before = test::readFileBytes(image);
        std::string error = applyFails();
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        if (!before.empty()) {
            EXPECT_EQ(test::readFileBytes(image), before) << c.name;
        }
    }
}

// A run killed while it appended a record never made that record's write: the cut record at
// the end is left out and everything before it is put back.
TEST_F(UndoFixture, RecordCutShortAtTheEndIsLeftOut) {
    run({{19, 1, 1}, {200, 2, 2}}, whole());
    std::vector<std::uint8_t> logAfterTwo = test::readFileBytes(log);
    std::vector<std::uint8_t> imageAfterTwo = test::readFileBytes(image);
    ::unlink(log.c_str());
    run({{300, 1, 3}}, whole());
    std::vector<std::uint8_t> third = test::readFileBytes(log);
    for (std::size_t cut : {std::size_t{3}, std::size_t{30}, std::size_t{600}, third.size() - 16 - 1}) {
        std::vector<std::uint8_t> torn = logAfterTwo;
        torn.insert(torn.end(), third.begin() + 16, third.begin() + 16 + static_cast<std::ptrdiff_t>(cut));
        test::writeFileBytes(log, torn);
        test::writeFileBytes(image, imageAfterTwo);
        UndoOutcome outcome;
        std::string error;
        ASSERT_TRUE(applyUndoLog(log, outcome, error, 0)) << cut << ": " << error;
        EXPECT_TRUE(outcome.ignoredTornRecord);
        EXPECT_EQ(outcome.records, 2u);
        EXPECT_EQ(test::readFileBytes(image), original) << cut;
    }
}

// When the record cannot be written, neither is the sector (the log's file-size limit stands
// in for a full disk).
TEST_F(UndoFixture, NoWriteWithoutItsRecord) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        DriveTable table;
        std::string error;
        if (!recordUndo(table, log, error)) ::_exit(10);
        table.map('C', whole());
        std::vector<std::uint8_t> last(512, 0);
        rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 1; i < 100; ++i) {
            std::vector<std::uint8_t> data(512, static_cast<std::uint8_t>(i));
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
    EXPECT_EQ(test::readFileBytes(image), original);
}

}  // namespace
}  // namespace stampel::host
