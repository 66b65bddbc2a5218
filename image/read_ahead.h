#pragma once
// Reads of an image over a connection, served from a few aligned chunks fetched whole: a
// directory walk reads one sector a transfer, and over NBD every request is a round trip to
// the server, which costs far more than reading the sectors around it at the same time. Only
// for a source that no one else writes meanwhile (the server is the run's own): the chunks
// hold what was fetched, kept equal to what this source writes.
//
// The chunks after one that is read are asked for before they are needed and arrive while the
// walk works on the one it has: a walk goes through the volume mostly in order (the FAT, then
// directories laid out one after another among their files), and a server answers requests
// that come in a row far faster than one request at a time, each waited for.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stampel::host {

class ReadAhead {
public:
    // Bytes fetched at a time, aligned to their size, and how many such chunks are kept,
    // those on their way among them. A power of two: qcow2's default cluster; against
    // qemu-nbd, 64 KiB requests four in a row came out best (some 20 us each, against about 90
    // us for one waited for). 1 MiB kept holds a FAT16 volume's first FAT beside the
    // directories of a walk.
    static constexpr std::size_t chunkBytes = 64 * 1024;
    static constexpr std::size_t chunksKept = 16;
    static constexpr std::size_t chunksAhead = 4;

    // How chunks are fetched. begin sends a request for buffer.size() bytes at offset, which
    // are to land in buffer: a ticket (0 or more), or minus an errno when it could not be sent.
    // finish waits for the request of a ticket: 0 when the bytes are in its buffer, else an
    // errno. Every ticket is finished once before its buffer is used or let go.
    struct Fetches {
        std::function<std::int64_t(std::uint64_t offset, std::span<std::uint8_t> buffer)> begin;
        std::function<int(std::int64_t ticket)> finish;
    };

    ReadAhead(std::uint64_t sourceBytes, Fetches fetches);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // buffer.size() bytes at offset, from the chunks; 0 or the errno of a failed fetch (EIO
    // past the end of the source).
    int read(std::uint64_t offset, std::span<std::uint8_t> buffer);
    // Puts bytes, just written at offset, into the chunks that hold them. A chunk sent for
    // before the write is waited for first: whichever of the two the server did first, it
    // holds the bytes written now. (A fetch sent while a write to its bytes is on its way is
    // the caller's to keep from: it may bring back the bytes before.)
    void wrote(std::uint64_t offset, std::span<const std::uint8_t> bytes);

private:
    struct Chunk {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> bytes;  // empty: the slot holds nothing
        std::uint64_t lastUse = 0;
        std::int64_t ticket = -1;  // 0 or more: on its way
        bool aheadOfUse = false;   // fetched before it was asked for, and not used yet
    };
    Chunk* find(std::uint64_t start);
    // Sends the fetch of the chunk at start into a free or the least recently used slot;
    // nullptr with status set when it could not be sent.
    Chunk* begin(std::uint64_t start, int& status);
    // Waits for chunk when it is on its way; false with status set (and the slot emptied)
    // when its fetch failed.
    bool settled(Chunk& chunk, int& status);
    // Sends the fetches of the chunks after the one at start that are not kept yet.
    void fetchAhead(std::uint64_t start);
    // The chunk at start, fetched when it is not kept; nullptr with status set on failure.
    Chunk* chunkAt(std::uint64_t start, int& status);

    std::uint64_t sourceBytes;
    Fetches fetches;
    std::vector<Chunk> chunks;
    std::uint64_t uses = 0;
};

}  // namespace stampel::host
