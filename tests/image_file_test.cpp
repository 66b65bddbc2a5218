// Reads of an image file through its mapped window: the same bytes as pread() wherever the read
// lies, what this program writes seen at once, a file cut short by another program reported as
// a failed read (not a crash), and the lock let go at the end although a window was mapped. The
// window is used only while the reads come dense; the tests of the mapping first make them so.
// Where it is not, a file only read takes the sector after a one-sector read along.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/mapped_window.h"
#include "support/files.h"
#include "support/image_open.h"

namespace stampel::host {
namespace {

constexpr std::size_t window = MappedWindow::windowBytes;

std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return data;
}

std::unique_ptr<ImageFile> openImage(const std::string& path, bool writes) {
    std::string reason;
    auto file = test::openImage(path, writes, reason);
    EXPECT_NE(file, nullptr) << reason;
    return file;
}

// True when this process has a mapping of the file at path.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.ends_with(" " + path)) return true;
    }
    return false;
}

// One run of sector reads all in one block: the reads after it go through the mapping.
void readDensely(ImageFile& file) {
    std::vector<std::uint8_t> sector(512);
    for (unsigned i = 0; i < MappedWindow::readsPerRun; ++i) {
        ASSERT_EQ(file.readMapped(i % 64 * 512, sector), 0);
    }
}

struct ImageFileFixture : ::testing::Test {
    test::TempDir dir;
    std::string path = dir.file("image.img");
    // Two and a half windows, so reads reach into a short last window.
    std::vector<std::uint8_t> data = pattern(window * 5 / 2);
    void SetUp() override { test::writeFile(path, data); }
};

// Sectors one to a block, as the small directories of a volume with large clusters lie, and a
// dozen to a block, one in each 4 KiB page, as those of a FAT32 volume with 4 KiB clusters lie,
// are read with pread(); a run that stays in a few blocks maps the window for the next run.
TEST_F(ImageFileFixture, OnlyDenseReadsAreMapped) {
    auto file = openImage(path, false);
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> sector(512);
    constexpr unsigned perBlock = 12;
    for (std::uint64_t spacing : {std::uint64_t{MappedWindow::blockBytes}, std::uint64_t{4096}}) {
        SCOPED_TRACE(spacing);
        for (unsigned i = 0; i < 2 * MappedWindow::readsPerRun; ++i) {
            // The dozen a block in the second window, away from the blocks read last.
            std::uint64_t at = spacing == 4096 ? window + i / perBlock * MappedWindow::blockBytes + i % perBlock * spacing
                                               : i * spacing % data.size();
            ASSERT_EQ(file->readMapped(at, sector), 0);
            EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + static_cast<long>(at)));
        }
        EXPECT_FALSE(mapped(file->canonicalPath()));
    }
    readDensely(*file);
    ASSERT_EQ(file->readMapped(window + 512, sector), 0);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + static_cast<long>(window + 512)));
    EXPECT_TRUE(mapped(file->canonicalPath()));
}

// Reads in the order given, each of which must give the file's bytes.
struct Read {
    const char* name;
    std::uint64_t offset;
    std::size_t bytes;
};

void expectFileBytes(const ImageFile& file, const std::vector<std::uint8_t>& data, std::span<const Read> reads) {
    for (const Read& r : reads) {
        std::vector<std::uint8_t> got(r.bytes);
        ASSERT_EQ(file.readMapped(r.offset, got), 0) << r.name;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + static_cast<long>(r.offset))) << r.name;
    }
}

TEST_F(ImageFileFixture, ReadsGiveTheFileBytesWhereverTheyLie) {
    auto file = openImage(path, false);
    ASSERT_NE(file, nullptr);
    readDensely(*file);
    const Read reads[] = {
        {"first sector", 0, 512},
        {"last sector of the first window", window - 512, 512},
        {"across a window boundary", window - 256, 512},
        {"back in the first window", 1024, 4096},
        {"a whole window", window, window},
        {"the file's last byte, in its short last window", data.size() - 1, 1},
        {"the file's last sector", data.size() - 512, 512},
    };
    expectFileBytes(*file, data, reads);
}

// Another program's write of one sector, which takes no lock.
void writeElsewhere(const std::string& path, std::uint64_t offset, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(512, fill);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), 512);
    ::close(fd);
}

// A file opened read-only reads the sector after a one-sector read along with it: every read
// still gives the file's bytes, whatever comes next, up to the file's last sector.
TEST_F(ImageFileFixture, AFileOnlyReadGivesItsBytesWithTheNextSectorReadAlong) {
    auto file = openImage(path, false);
    ASSERT_NE(file, nullptr);
    const Read reads[] = {
        {"a sector", 0, 512},
        {"the sector after it", 512, 512},
        {"the sector after that", 1024, 512},
        {"a sector further on", 4096, 512},
        {"two sectors where the one after the last read begins", 4608, 1024},
        {"the file's last sector", data.size() - 512, 512},
        {"the sector before it", data.size() - 1024, 512},
        {"the last again, after it", data.size() - 512, 512},
        {"a 4 KiB sector", 8192, 4096},
        {"the 4 KiB after it", 12288, 4096},
    };
    expectFileBytes(*file, data, reads);
}

// The sector read along serves the very next read of the file alone, and only where no write
// of this program can follow; there it is as the file held it at the read before.
TEST_F(ImageFileFixture, TheSectorReadAlongServesTheNextReadAlone) {
    struct Case {
        const char* name;
        bool writable;
        bool readBetween;  // another read of the file between the two
        bool seesTheWrite;
    } cases[] = {
        {"read-only, the next read", false, false, false},
        {"read-only, another read between", false, true, true},
        {"opened for writing", true, false, true},
    };
    std::uint64_t at = 65536;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = openImage(path, c.writable);
        ASSERT_NE(file, nullptr);
        std::vector<std::uint8_t> sector(512);
        ASSERT_EQ(file->readMapped(at, sector), 0);
        if (c.readBetween) {
            ASSERT_EQ(file->readAt(0, sector), 0);
        }
        writeElsewhere(path, at + 512, 0x5A);
        ASSERT_EQ(file->readMapped(at + 512, sector), 0);
        EXPECT_EQ(sector == std::vector<std::uint8_t>(512, 0x5A), c.seesTheWrite);
        at += 65536;
    }
}

TEST_F(ImageFileFixture, ReadsPastTheEndFail) {
    auto file = openImage(path, false);
    ASSERT_NE(file, nullptr);
    readDensely(*file);
    std::vector<std::uint8_t> sector(512);
    EXPECT_EQ(file->readMapped(data.size() - 256, sector), EIO);
    EXPECT_EQ(file->readMapped(data.size() + window, sector), EIO);
}

TEST_F(ImageFileFixture, WrittenBytesAreReadBackAtOnce) {
    auto file = openImage(path, true);
    ASSERT_NE(file, nullptr);
    readDensely(*file);
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(file->readMapped(window + 512, sector), 0);  // the window now maps these bytes
    std::vector<std::uint8_t> written(512, 0xA5);
    ASSERT_EQ(file->writeAt(window + 512, written), 0);
    ASSERT_EQ(file->readMapped(window + 512, sector), 0);
    EXPECT_EQ(sector, written);
}

TEST_F(ImageFileFixture, AFileCutShortWhileMappedFailsTheRead) {
    auto file = openImage(path, false);
    ASSERT_NE(file, nullptr);
    readDensely(*file);
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(file->readMapped(window + 4096, sector), 0);
    ASSERT_TRUE(mapped(file->canonicalPath()));
    // Another program that takes no lock truncates the image: the mapped pages are gone.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    EXPECT_EQ(file->readMapped(window + 4096, sector), EIO);
    EXPECT_EQ(file->readMapped(window * 2, sector), EIO);
    // What the file still holds is read as before.
    ASSERT_EQ(file->readMapped(0, sector), 0);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin()));
}

TEST_F(ImageFileFixture, TheLockIsLetGoAtTheEndThoughAWindowWasMapped) {
    auto file = openImage(path, true);
    ASSERT_NE(file, nullptr);
    readDensely(*file);
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(file->readMapped(window, sector), 0);
    ASSERT_TRUE(mapped(file->canonicalPath()));
    ASSERT_EQ(file->flushAndClose(), 0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

}  // namespace
}  // namespace stampel::host
