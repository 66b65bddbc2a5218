#include "image/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace stampel::host {

ReadAhead::Chunk* ReadAhead::chunkAt(std::uint64_t start, int& status) {
    for (Chunk& chunk : chunks) {
        if (chunk.start == start && !chunk.bytes.empty()) {
            chunk.lastUse = ++uses;
            return &chunk;
        }
    }
    Chunk* slot = nullptr;
    if (chunks.size() < chunksKept) {
        slot = &chunks.emplace_back();
    } else {
        slot = &*std::min_element(chunks.begin(), chunks.end(),
                                  [](const Chunk& a, const Chunk& b) { return a.lastUse < b.lastUse; });
    }
    slot->start = start;
    slot->bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, sourceBytes - start)));
    status = fetch(start, slot->bytes);
    if (status != 0) {
        slot->bytes.clear();
        return nullptr;
    }
    slot->lastUse = ++uses;
    return slot;
}

int ReadAhead::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset > sourceBytes || buffer.size() > sourceBytes - offset) return EIO;
    while (!buffer.empty()) {
        std::uint64_t start = offset - offset % chunkBytes;
        int status = 0;
        Chunk* chunk = chunkAt(start, status);
        if (chunk == nullptr) return status;
        std::size_t from = static_cast<std::size_t>(offset - start);
        std::size_t n = std::min(buffer.size(), chunk->bytes.size() - from);
        std::memcpy(buffer.data(), chunk->bytes.data() + from, n);
        buffer = buffer.subspan(n);
        offset += n;
    }
    return 0;
}

void ReadAhead::wrote(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    for (Chunk& chunk : chunks) {
        std::uint64_t end = chunk.start + chunk.bytes.size();
        std::uint64_t from = std::max(offset, chunk.start);
        std::uint64_t to = std::min(offset + bytes.size(), end);
        if (from >= to) continue;
        std::memcpy(chunk.bytes.data() + (from - chunk.start), bytes.data() + (from - offset),
                    static_cast<std::size_t>(to - from));
    }
}

}  // namespace stampel::host
