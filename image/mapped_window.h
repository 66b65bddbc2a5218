#pragma once
// Reads of an image file through a read-only shared mapping of one aligned window of it, moved
// as the reads move. A directory walk reads one sector a transfer, thousands of them; through
// the mapping a read is a copy, where a pread() would be a system call each. The mapping shows
// the file's page cache, so it holds what a pread() would return at the same moment: writes of
// this program or of others are seen at once. Only the window is mapped, so the pages it adds
// to the resident set stay within the window's size whatever the size of the image.

#include <cstddef>
#include <cstdint>
#include <span>

namespace stampel::host {

class MappedWindow {
public:
    // A power of two and a multiple of every page size, so windows start on page boundaries.
    // Each move costs a system call and the faults that map the pages read next; a window of
    // 1 MiB holds the directories of a few hundred clusters of a walk between moves, where one
    // of 256 KiB moved about four times as often and saved little over pread() on FAT16.
    static constexpr std::size_t windowBytes = 1024 * 1024;
    // A fault maps the pages around the one touched, 64 KiB of them (the kernel's default
    // fault-around), and a move lets go of them again; a fault with what it maps and unmaps,
    // and the first copy out of each page it mapped, cost more than a dozen pread() calls of
    // one sector. So the mapping pays only where the reads are dense: reads are counted in
    // runs of readsPerRun, with the 64 KiB blocks of the window that each run is the first to
    // touch, and the next run goes through the mapping only when this one made more than
    // readsPerBlock reads for each new block. Directories of one or two sectors scattered over
    // the volume, one every 8 KiB cluster or more apart, make five or so, the small directories
    // of a FAT32 volume with 4 KiB clusters eleven or so: both are read with pread(), as whole
    // previews of them ran faster so. One large directory makes seventy or more and is mapped.
    static constexpr std::size_t blockBytes = 64 * 1024;
    static constexpr unsigned readsPerRun = 64;
    static constexpr unsigned readsPerBlock = 16;

    enum class Outcome {
        copied,
        notMapped,  // the read is not one for the mapping: the caller reads it with pread()
        failed,     // the mapping could not deliver the bytes (the file shrank, or failed)
    };

    MappedWindow() = default;
    ~MappedWindow() { unmap(); }
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Copies buffer.size() bytes from offset of the file on fd, which held fileBytes when it
    // was opened. Reads that cross a window boundary or pass fileBytes are not mapped, nor are
    // reads while they come sparse (above), nor any read after a mapping failed (a file system
    // without mappings).
    Outcome read(int fd, std::uint64_t fileBytes, std::uint64_t offset, std::span<std::uint8_t> buffer);
    // Drops the mapping; it also holds the open file, and with it the file's lock.
    void unmap();

private:
    bool moveTo(int fd, std::uint64_t first);
    // Counts the read at offset; true when it goes through the mapping.
    bool dense(std::uint64_t offset);

    std::uint8_t* base = nullptr;
    std::uint64_t start = 0;
    bool unusable = false;
    // The density count: the window (by its first byte) whose blocks the run has touched, one
    // bit a block, the reads of the run and the blocks it touched first.
    std::uint64_t countedWindow = ~std::uint64_t{0};
    std::uint16_t touchedBlocks = 0;
    unsigned runReads = 0;
    unsigned runNewBlocks = 0;
    bool mapping = false;
};

}  // namespace stampel::host
