#include "image/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace stampel::host {

ReadAhead::ReadAhead(std::uint64_t sourceBytes, Fetches fetches)
    : sourceBytes(sourceBytes), fetches(std::move(fetches)) {
    // The slots never move: a fetch on its way writes into a slot's bytes.
    chunks.reserve(chunksKept);
}

ReadAhead::Chunk* ReadAhead::find(std::uint64_t start) {
    for (Chunk& chunk : chunks) {
        if (chunk.start == start && !chunk.bytes.empty()) return &chunk;
    }
    return nullptr;
}

ReadAhead::Chunk* ReadAhead::begin(std::uint64_t start, int& status) {
    Chunk* slot = nullptr;
    if (chunks.size() < chunksKept) {
        slot = &chunks.emplace_back();
    } else {
        slot = &*std::min_element(chunks.begin(), chunks.end(),
                                  [](const Chunk& a, const Chunk& b) { return a.lastUse < b.lastUse; });
        // A chunk fetched ahead that the walk never came to: its buffer is free once it is in.
        int ignored = 0;
        settled(*slot, ignored);
    }
    slot->start = start;
    slot->bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, sourceBytes - start)));
    slot->lastUse = ++uses;
    slot->aheadOfUse = false;
    slot->ticket = fetches.begin(start, slot->bytes);
    if (slot->ticket < 0) {
        status = static_cast<int>(-slot->ticket);
        slot->ticket = -1;
        slot->bytes.clear();
        return nullptr;
    }
    return slot;
}

bool ReadAhead::settled(Chunk& chunk, int& status) {
    if (chunk.ticket < 0) return true;
    status = fetches.finish(chunk.ticket);
    chunk.ticket = -1;
    if (status == 0) return true;
    chunk.bytes.clear();
    return false;
}

void ReadAhead::fetchAhead(std::uint64_t start) {
    for (std::size_t i = 1; i <= chunksAhead; ++i) {
        std::uint64_t next = start + i * chunkBytes;
        if (next >= sourceBytes) return;
        if (find(next) != nullptr) continue;
        int status = 0;
        Chunk* chunk = begin(next, status);
        // A fetch ahead that cannot be sent is left to the read that needs it.
        if (chunk == nullptr) return;
        chunk->aheadOfUse = true;
    }
}

ReadAhead::Chunk* ReadAhead::chunkAt(std::uint64_t start, int& status) {
    Chunk* chunk = find(start);
    if (chunk == nullptr) {
        chunk = begin(start, status);
        if (chunk == nullptr) return nullptr;
        fetchAhead(start);
    } else if (chunk->aheadOfUse) {
        // The walk has come to what was fetched ahead: the chunks after it are sent for now.
        chunk->aheadOfUse = false;
        chunk->lastUse = ++uses;  // not the slot that a fetch ahead takes
        fetchAhead(start);
    }
    if (!settled(*chunk, status)) return nullptr;
    chunk->lastUse = ++uses;
    return chunk;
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
        int status = 0;
        if (!settled(chunk, status)) continue;
        std::memcpy(chunk.bytes.data() + (from - chunk.start), bytes.data() + (from - offset),
                    static_cast<std::size_t>(to - from));
    }
}

}  // namespace stampel::host
