#pragma once
// What sees every sector write before it reaches a volume: the undo log records there. A
// volume makes no write that its journal could not record.

#include <cstdint>
#include <span>
#include <string>

namespace stampel::host {

// What names a volume in a journal.
struct VolumeIdentity {
    std::string imagePath;  // canonical
    std::uint64_t offset = 0;
    std::uint32_t sectors = 0;
    std::uint16_t bytesPerSector = 0;
    std::uint64_t bootChecksum = 0;
    bool operator==(const VolumeIdentity&) const = default;
};

class WriteJournal {
public:
    virtual ~WriteJournal() = default;
    // Records one write of count sectors from firstSector and makes the record stable; false
    // with a reason when that failed.
    virtual bool append(const VolumeIdentity& volume, std::uint32_t firstSector,
                        std::uint16_t count, std::span<const std::uint8_t> oldBytes,
                        std::span<const std::uint8_t> newBytes, std::string& error) = 0;
    // Marks the end of a run whose every write has reached the disk; false with a reason when
    // that failed.
    virtual bool close(std::string& error) = 0;
};

}  // namespace stampel::host
