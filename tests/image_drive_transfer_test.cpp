// Absolute transfers on mapped volumes: exact bytes, and DOS's error words.

#include <gtest/gtest.h>

#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/drive_table.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

using test::TempDir;

constexpr std::uint8_t driveC = 2;

DriveSpec wholeImage(const std::string& path) { return DriveSpec{path, DriveSpec::Where::automatic, 0, 0}; }

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Runs body in a child process; its result is the child's exit code (-1 when it died).
int inChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small FAT12 volume with 512- or 4096-byte sectors placed at an offset inside a file of noise,
// so that any byte written outside the asked-for sectors shows.
struct EmbeddedVolume {
    TempDir dir;
    std::string path = dir.file("embedded.img");
    std::uint64_t offset;
    std::uint16_t bps;
    std::uint32_t total;
    std::vector<std::uint8_t> before;

    explicit EmbeddedVolume(std::uint16_t bytesPerSector, std::uint64_t at = 65536 + 512)
        : offset(at), bps(bytesPerSector) {
        test::FatGeometry g;
        g.bytesPerSector = bytesPerSector;
        g.rootEntries = 128;
        g.totalSectors = 1000;
        g.media = 0xF8;
        test::FatImage img(g);
        total = img.geometry().totalSectors;
        before = noise(offset, 7);
        before.insert(before.end(), img.bytes().begin(), img.bytes().end());
        std::vector<std::uint8_t> tail = noise(10000, 9);
        before.insert(before.end(), tail.begin(), tail.end());
        test::writeFile(path, before);
    }
    DriveSpec driveSpec() const { return DriveSpec{path, DriveSpec::Where::offset, 0, offset}; }
};

TEST(Transfers, ReadAndWriteExactlyTheSectorsAskedFor) {
    for (std::uint16_t bps : {512, 4096}) {
        EmbeddedVolume v(bps);
        DriveTable table;
        table.map('C', v.driveSpec());
        std::string refusal;
        ASSERT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
        std::vector<std::uint8_t> got(3 * bps);
        ASSERT_TRUE(table.read(driveC, 100, 3, got.data()).ok);
        auto at = v.before.begin() + static_cast<std::ptrdiff_t>(v.offset + 100ull * bps);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), at));

        std::vector<std::uint8_t> data = noise(3 * bps, bps);
        ASSERT_TRUE(table.write(driveC, 100, 3, data.data()).ok);
        std::string failure;
        ASSERT_TRUE(table.closeAll(failure)) << failure;
        std::vector<std::uint8_t> expected = v.before;
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(v.offset + 100ull * bps));
        EXPECT_EQ(test::readFile(v.path), expected) << bps;
    }
}

TEST(Transfers, ErrorWords) {
    EmbeddedVolume v(512);
    TempDir dir;
    test::writeFile(dir.file("garbage.img"), noise(65536, 3));
    DriveTable table;
    table.map('C', v.driveSpec());
    table.map('D', wholeImage(dir.file("garbage.img")));
    std::string refusal;
    ASSERT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
    std::vector<std::uint8_t> buffer(4 * 512, 0xA5);
    struct Case {
        const char* name;
        bool write;
        std::uint8_t drive;
        std::uint32_t first;
        std::uint16_t count;
        bool ok;
        std::uint16_t word;
    } cases[] = {
        {"lastSector", false, driveC, v.total - 1, 1, true, 0},
        {"noSectors", false, driveC, v.total, 0, true, 0},
        {"pastTheEnd", false, driveC, v.total, 1, false, 0x0408},
        {"runsOverTheEnd", false, driveC, v.total - 1, 2, false, 0x0408},
        {"farPastTheEnd", false, driveC, 0xFFFFFFFF, 4, false, 0x0408},
        {"writePastTheEnd", true, driveC, v.total - 3, 4, false, 0x0408},
        {"unmappedRead", false, 16, 0, 1, false, 0x0001},
        {"unmappedWrite", true, 16, 0, 1, false, 0x0001},
        {"refusedDriveRead", false, 3, 0, 1, false, 0x0001},
        {"refusedDriveWrite", true, 3, 0, 1, false, 0x0001},
    };
    for (const Case& c : cases) {
        TransferResult r = c.write ? table.write(c.drive, c.first, c.count, buffer.data())
                                   : table.read(c.drive, c.first, c.count, buffer.data());
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.errorWord, c.word) << c.name;
        }
    }
    std::string failure;
    EXPECT_TRUE(table.closeAll(failure));
    EXPECT_EQ(test::readFile(v.path), v.before);
}

TEST(Transfers, TransfersOpenTheVolumeWhenNoBlockWasAskedFor) {
    EmbeddedVolume v(512);
    DriveTable table;
    table.map('C', v.driveSpec());
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(table.read(driveC, 0, 1, sector.data()).ok);
    EXPECT_EQ(sector[510], 0x55);
}

TEST(Transfers, AfterCloseAllTheUnitIsGone) {
    EmbeddedVolume v(512);
    DriveTable table;
    table.map('C', v.driveSpec());
    std::string refusal, failure;
    const std::uint8_t* block = table.parameterBlock(driveC, 7, refusal);
    ASSERT_NE(block, nullptr);
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(table.write(driveC, 40, 1, sector.data()).ok);
    ASSERT_TRUE(table.closeAll(failure)) << failure;
    EXPECT_EQ(table.read(driveC, 0, 1, sector.data()).errorWord, 0x0001);
    EXPECT_EQ(block[2] | (block[3] << 8), 512);  // the block stays readable
}

TEST(ReadOnlyImages, PreviewOpensReadOnlyAndWritesAreWriteProtected) {
    EmbeddedVolume v(512);
    DriveTable table;
    table.setWritesExpected(false);
    table.map('C', v.driveSpec());
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(table.read(driveC, 0, 1, sector.data()).ok);
    EXPECT_EQ(table.write(driveC, 0, 1, sector.data()).errorWord, 0x0300);
    std::string failure;
    EXPECT_TRUE(table.closeAll(failure));
    EXPECT_EQ(test::readFile(v.path), v.before);
}

// Without write permission (checked as an unprivileged user: root may write anyway) the
// image still opens, read-only, and writes are write-protected.
// In a child process that can no longer write the image: 0 when the volume reads and its
// writes fail as write-protected (0300h), 1 when it does not read, 2 when a write does not fail so.
int readsButCannotWrite(const EmbeddedVolume& v) {
    DriveTable table;
    table.map('C', v.driveSpec());
    std::vector<std::uint8_t> sector(512);
    if (!table.read(driveC, 0, 1, sector.data()).ok) return 1;
    TransferResult w = table.write(driveC, 0, 1, sector.data());
    return !w.ok && w.errorWord == 0x0300 ? 0 : 2;
}

TEST(ReadOnlyImages, FileWithoutWritePermission) {
    EmbeddedVolume v(512);
    ASSERT_EQ(::chmod(v.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(v.path.c_str(), 0444), 0);
    int code = inChild([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
        return readsButCannotWrite(v);
    });
    if (code == 77) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::readFile(v.path), v.before);
}

// On a read-only mount (a bind mount in a private mount namespace of a child process) the
// open for writing fails with EROFS; the image opens read-only and writes are write-protected.
TEST(ReadOnlyImages, ReadOnlyFileSystem) {
    EmbeddedVolume v(512);
    int code = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        const char* d = v.dir.path().c_str();
        if (::mount(d, d, nullptr, MS_BIND, nullptr) != 0) return 77;
        if (::mount(nullptr, d, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return 77;
        return readsButCannotWrite(v);
    });
    if (code == 77) GTEST_SKIP() << "no private read-only mount here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::readFile(v.path), v.before);
}

}  // namespace
}  // namespace stampel::host
