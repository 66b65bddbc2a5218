#include "image/mapped_window.h"

#include <algorithm>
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
    if ((base == nullptr || start != first) && !moveTo(fd, fileBytes, first)) return Outcome::notMapped;
    if (!guardedCopy(buffer.data(), base + (offset - start), buffer.size())) return Outcome::failed;
    return Outcome::copied;
}

bool MappedWindow::moveTo(int fd, std::uint64_t fileBytes, std::uint64_t first) {
    unmap();
    std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes, fileBytes - first));
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(first));
    if (at == MAP_FAILED) {
        unusable = true;
        return false;
    }
    base = static_cast<std::uint8_t*>(at);
    start = first;
    length = bytes;
    return true;
}

void MappedWindow::unmap() {
    if (base != nullptr) ::munmap(base, length);
    base = nullptr;
    length = 0;
}

}  // namespace stampel::host
