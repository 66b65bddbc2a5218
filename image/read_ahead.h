#pragma once
// Reads of an image over a connection, served from a few aligned chunks fetched whole: a
// directory walk reads one sector a transfer, and over NBD every request is a round trip to
// the server, which costs far more than reading the sectors around it at the same time. Only
// for a source that no one else writes meanwhile (the server is the run's own): the chunks
// hold what was fetched, kept equal to what this source writes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stampel::host {

class ReadAhead {
public:
    // Bytes fetched at a time, aligned to their size, and how many such chunks are kept. A
    // power of two: qcow2's default cluster. A round trip to qemu-nbd costs some 30 us, and
    // each 64 KiB fetched about as much again; on a tree of 3,000 directories scattered among
    // their files, 64 KiB chunks took a third less time than 32 KiB or 128 KiB ones. 1 MiB
    // kept holds a FAT16 volume's first FAT beside the directories of a walk.
    static constexpr std::size_t chunkBytes = 64 * 1024;
    static constexpr std::size_t chunksKept = 16;

    // fetch reads exactly buffer.size() bytes at offset, returning 0 or an errno.
    using Fetch = std::function<int(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

    ReadAhead(std::uint64_t sourceBytes, Fetch fetch) : sourceBytes(sourceBytes), fetch(std::move(fetch)) {}

    // buffer.size() bytes at offset, from the chunks; 0 or the errno of a failed fetch (EIO
    // past the end of the source).
    int read(std::uint64_t offset, std::span<std::uint8_t> buffer);
    // Puts bytes, just written at offset, into the chunks that hold them.
    void wrote(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Drops every chunk (after a write whose outcome is unknown).
    void forget() { chunks.clear(); }

private:
    struct Chunk {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> bytes;
        std::uint64_t lastUse = 0;
    };
    // The chunk at start, fetched when it is not kept (in place of the least recently used);
    // nullptr with status set when the fetch failed.
    Chunk* chunkAt(std::uint64_t start, int& status);

    std::uint64_t sourceBytes;
    Fetch fetch;
    std::vector<Chunk> chunks;
    std::uint64_t uses = 0;
};

}  // namespace stampel::host
