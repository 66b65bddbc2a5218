// Reads through the read-ahead chunks: the bytes are the source's wherever a read lies (across
// chunks, at the short last chunk), a written range is seen by later reads, and the chunks
// kept are bounded, the least recently used going first.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/read_ahead.h"

namespace stampel {
namespace {

using host::ReadAhead;

struct CountingSource {
    explicit CountingSource(std::size_t bytes) : bytes(bytes) {
        for (std::size_t i = 0; i < bytes; ++i) this->bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    ReadAhead readAhead() {
        return ReadAhead(bytes.size(), [this](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            ++fetches;
            if (failing) return EIO;
            std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
            return 0;
        });
    }
    std::vector<std::uint8_t> at(std::uint64_t offset, std::size_t n) const {
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(offset),
                                         bytes.begin() + static_cast<long>(offset + n));
    }
    std::vector<std::uint8_t> bytes;
    int fetches = 0;
    bool failing = false;
};

constexpr std::uint64_t chunk = ReadAhead::chunkBytes;

TEST(ReadAhead, ReadsGiveTheSourceBytesWhereverTheyLie) {
    CountingSource source(3 * chunk + 1000);  // the last chunk is short
    ReadAhead reads = source.readAhead();
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::size_t n;
    } cases[] = {
        {"first sector", 0, 512},
        {"across a chunk boundary", chunk - 100, 512},
        {"over three chunks", chunk - 10, 2 * chunk + 20},
        {"the last bytes", 3 * chunk + 488, 512},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.n);
        EXPECT_EQ(reads.read(c.offset, buffer), 0) << c.name;
        EXPECT_EQ(buffer, source.at(c.offset, c.n)) << c.name;
    }
    std::vector<std::uint8_t> past(512);
    EXPECT_EQ(reads.read(3 * chunk + 600, past), EIO);
    EXPECT_EQ(source.fetches, 4);  // each chunk once
}

TEST(ReadAhead, WrittenBytesAreReadBack) {
    CountingSource source(2 * chunk);
    ReadAhead reads = source.readAhead();
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(reads.read(chunk - 256, sector), 0);
    std::vector<std::uint8_t> written(512, 0xAB);
    std::memcpy(source.bytes.data() + chunk - 256, written.data(), written.size());
    reads.wrote(chunk - 256, written);
    ASSERT_EQ(reads.read(chunk - 256, sector), 0);
    EXPECT_EQ(sector, written);
}

TEST(ReadAhead, TheChunksKeptAreBoundedAndAFailedFetchIsNotKept) {
    CountingSource source((ReadAhead::chunksKept + 1) * chunk);
    ReadAhead reads = source.readAhead();
    std::vector<std::uint8_t> sector(512);
    for (std::uint64_t i = 0; i <= ReadAhead::chunksKept; ++i) ASSERT_EQ(reads.read(i * chunk, sector), 0);
    int fetched = source.fetches;
    ASSERT_EQ(reads.read(ReadAhead::chunksKept * chunk, sector), 0);  // still kept
    EXPECT_EQ(source.fetches, fetched);
    ASSERT_EQ(reads.read(0, sector), 0);  // the least recently used: let go
    EXPECT_EQ(source.fetches, fetched + 1);

    source.failing = true;
    EXPECT_EQ(reads.read(chunk, sector), EIO);
    source.failing = false;
    ASSERT_EQ(reads.read(chunk, sector), 0);
    EXPECT_EQ(sector, source.at(chunk, 512));
}

}  // namespace
}  // namespace stampel
