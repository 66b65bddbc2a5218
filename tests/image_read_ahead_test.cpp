// Reads through the read-ahead chunks: the bytes are the source's wherever a read lies (across
// chunks, at the short last chunk), a written range is seen by later reads (also where the
// chunk was on its way as the write was made), the chunks after one read are asked for ahead
// and each chunk once, and the chunks kept are bounded, the least recently used going first.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/read_ahead.h"

namespace stampel {
namespace {

using host::ReadAhead;

// A server that answers a request only when it is waited for, with the bytes it holds then.
struct CountingSource {
    explicit CountingSource(std::size_t bytes) : bytes(bytes) {
        for (std::size_t i = 0; i < bytes; ++i) this->bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    struct Request {
        std::uint64_t offset;
        std::span<std::uint8_t> buffer;
        bool failing;
        bool finished = false;
    };
    ReadAhead::Fetches server() {
        ReadAhead::Fetches f;
        f.begin = [this](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::int64_t {
            ++this->fetches;
            requests.push_back({offset, buffer, failing});
            return static_cast<std::int64_t>(requests.size() - 1);
        };
        f.finish = [this](std::int64_t ticket) {
            Request& r = requests.at(static_cast<std::size_t>(ticket));
            EXPECT_FALSE(r.finished) << "ticket " << ticket << " finished twice";
            r.finished = true;
            if (r.failing) return EIO;
            std::memcpy(r.buffer.data(), bytes.data() + r.offset, r.buffer.size());
            return 0;
        };
        return f;
    }
    std::size_t onTheirWay() const {
        std::size_t n = 0;
        for (const Request& r : requests) n += r.finished ? 0 : 1;
        return n;
    }
    std::vector<std::uint8_t> at(std::uint64_t offset, std::size_t n) const {
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(offset),
                                         bytes.begin() + static_cast<long>(offset + n));
    }
    std::vector<std::uint8_t> bytes;
    std::vector<Request> requests;
    int fetches = 0;
    bool failing = false;
};

constexpr std::uint64_t chunk = ReadAhead::chunkBytes;

TEST(ReadAhead, ReadsGiveTheSourceBytesWhereverTheyLie) {
    CountingSource source(3 * chunk + 1000);  // the last chunk is short
    ReadAhead reads(source.bytes.size(), source.server());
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

TEST(ReadAhead, TheChunksAfterOneReadAreAskedForAheadAndEachOnce) {
    constexpr std::uint64_t count = 3 * ReadAhead::chunksKept;
    CountingSource source(count * chunk);
    ReadAhead reads(source.bytes.size(), source.server());
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(reads.read(0, sector), 0);
    EXPECT_EQ(source.fetches, 1 + static_cast<int>(ReadAhead::chunksAhead));
    EXPECT_EQ(source.onTheirWay(), ReadAhead::chunksAhead);
    for (std::uint64_t i = 0; i < count; ++i) {
        for (std::uint64_t at = i * chunk; at < (i + 1) * chunk; at += 4096) {
            ASSERT_EQ(reads.read(at, sector), 0);
            ASSERT_EQ(sector, source.at(at, 512)) << at;
        }
        // Walking on in order keeps the chunks ahead on their way.
        EXPECT_EQ(source.onTheirWay(), std::min<std::uint64_t>(ReadAhead::chunksAhead, count - 1 - i)) << i;
    }
    EXPECT_EQ(source.fetches, static_cast<int>(count));
}

TEST(ReadAhead, AChunkOnItsWayAsItsBytesAreWrittenHoldsWhatWasWritten) {
    CountingSource source(8 * chunk);
    ReadAhead reads(source.bytes.size(), source.server());
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(reads.read(0, sector), 0);  // chunk 2 is on its way
    std::vector<std::uint8_t> written(512, 0xCD);
    for (bool serverWritesFirst : {false, true}) {
        std::uint64_t at = 2 * chunk + (serverWritesFirst ? 1024 : 0);
        if (serverWritesFirst) std::memcpy(source.bytes.data() + at, written.data(), written.size());
        reads.wrote(at, written);
        if (!serverWritesFirst) std::memcpy(source.bytes.data() + at, written.data(), written.size());
        ASSERT_EQ(reads.read(at, sector), 0);
        EXPECT_EQ(sector, written) << serverWritesFirst;
    }
    ASSERT_EQ(reads.read(2 * chunk + 512, sector), 0);
    EXPECT_EQ(sector, source.at(2 * chunk + 512, 512));
}

TEST(ReadAhead, WrittenBytesAreReadBack) {
    CountingSource source(2 * chunk);
    ReadAhead reads(source.bytes.size(), source.server());
    std::vector<std::uint8_t> sector(512);
    ASSERT_EQ(reads.read(chunk - 256, sector), 0);
    std::vector<std::uint8_t> written(512, 0xAB);
    std::memcpy(source.bytes.data() + chunk - 256, written.data(), written.size());
    reads.wrote(chunk - 256, written);
    ASSERT_EQ(reads.read(chunk - 256, sector), 0);
    EXPECT_EQ(sector, written);
}

TEST(ReadAhead, TheChunksKeptAreBoundedAndAFailedFetchIsNotKept) {
    // Chunks far enough apart that none is fetched ahead of another.
    constexpr std::uint64_t apart = ReadAhead::chunksAhead + 1;
    CountingSource source((ReadAhead::chunksKept + 3) * apart * chunk);
    ReadAhead reads(source.bytes.size(), source.server());
    std::vector<std::uint8_t> sector(512);
    for (std::uint64_t i = 0; i <= ReadAhead::chunksKept; ++i) ASSERT_EQ(reads.read(i * apart * chunk, sector), 0);
    int fetched = source.fetches;
    ASSERT_EQ(reads.read(ReadAhead::chunksKept * apart * chunk, sector), 0);  // still kept
    EXPECT_EQ(source.fetches, fetched);
    ASSERT_EQ(reads.read(0, sector), 0);  // the least recently used: let go
    EXPECT_GT(source.fetches, fetched);

    // A failed fetch, asked for itself or ahead, fails the read that needs it and is asked
    // for again by the next.
    std::uint64_t at = (ReadAhead::chunksKept + 2) * apart * chunk;  // never asked for yet
    source.failing = true;
    EXPECT_EQ(reads.read(at, sector), EIO);
    source.failing = false;
    EXPECT_EQ(reads.read(at + chunk, sector), EIO);
    for (std::uint64_t again : {at, at + chunk}) {
        ASSERT_EQ(reads.read(again, sector), 0);
        EXPECT_EQ(sector, source.at(again, 512));
    }
}

}  // namespace
}  // namespace stampel
