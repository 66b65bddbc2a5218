#include "image/mapped_window.h"

#include <sys/mman.h>

#include "image/bus_error_guard.h"

namespace stampel::host {

MappedWindow::Outcome MappedWindow::read(int fd, std::uint64_t fileBytes, std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) {
    if (unusable || buffer.empty() || offset > fileBytes || buffer.size() > fileBytes - offset) {
        return Outcome::notMapped;
    }
    std::uint64_t first = offset & ~std::uint64_t{windowBytes - 1};
    if (offset + buffer.size() > first + windowBytes) return Outcome::notMapped;
    if (!dense(offset)) return Outcome::notMapped;
    if ((base == nullptr || start != first) && !moveTo(fd, first)) return Outcome::notMapped;
    if (!guardedCopy(buffer.data(), base + (offset - start), buffer.size())) return Outcome::failed;
    return Outcome::copied;
}

bool MappedWindow::dense(std::uint64_t offset) {
    static_assert(windowBytes / blockBytes <= 16, "one bit a block in touchedBlocks");
    std::uint64_t window = offset & ~std::uint64_t{windowBytes - 1};
    if (window != countedWindow) {
        countedWindow = window;
        touchedBlocks = 0;
    }
    auto bit = static_cast<std::uint16_t>(1u << ((offset - window) / blockBytes));
    if ((touchedBlocks & bit) == 0) {
        touchedBlocks = static_cast<std::uint16_t>(touchedBlocks | bit);
        ++runNewBlocks;
    }
    bool mapped = mapping;
    if (++runReads == readsPerRun) {
        mapping = runReads > readsPerBlock * runNewBlocks;
        runReads = 0;
        runNewBlocks = 0;
    }
    return mapped;
}

bool MappedWindow::moveTo(int fd, std::uint64_t first) {
    // The window is mapped whole even where it passes the end of the file (reads stop at the
    // end, so its last pages are never touched), and a move maps the file's next window over
    // the same addresses: one system call, which also lets go of the pages mapped before.
    int flags = MAP_SHARED | (base != nullptr ? MAP_FIXED : 0);
    void* at = ::mmap(base, windowBytes, PROT_READ, flags, fd, static_cast<off_t>(first));
    if (at == MAP_FAILED) {
        unmap();
        unusable = true;
        return false;
    }
    base = static_cast<std::uint8_t*>(at);
    start = first;
    return true;
}

void MappedWindow::unmap() {
    if (base != nullptr) ::munmap(base, windowBytes);
    base = nullptr;
}

}  // namespace stampel::host
