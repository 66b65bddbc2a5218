#pragma once
// The write-back of a directory sector as the disk holds it at the moment of the write. The
// program writes a sector back from the buffer it read earlier, after prompts and whole
// subtrees; another program (mtools takes no lock on an image) may have written the sector
// meanwhile. So what goes to the disk is the sector read again just now, with only the stamp
// bytes that the program changed in its buffer applied.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stampel::host {

class StampWriteBack {
public:
    explicit StampWriteBack(bool allStamps) : allStamps(allStamps) {}

    // Keeps what the program read (or what was written last) of count sectors from first.
    void remember(std::uint8_t drive0, std::uint32_t first, std::uint16_t count, std::uint16_t sectorSize,
                  const std::uint8_t* bytes);

    // Turns current (the sectors as the disk holds them now) into the sectors to write: the
    // stamp bytes in which program differs from what was read are applied to it. An entry that
    // another program changed meanwhile keeps what the disk holds, and a notice says so (one
    // line, "sector N, entry K: ..."). False with a reason when a sector was never read.
    bool merge(std::uint8_t drive0, std::uint32_t first, std::uint16_t count, std::uint16_t sectorSize,
               const std::uint8_t* program, std::vector<std::uint8_t>& current,
               std::vector<std::string>& notices, std::string& error) const;

private:
    using Key = std::pair<std::uint8_t, std::uint32_t>;  // drive, sector
    bool allStamps;
    std::map<Key, std::vector<std::uint8_t>> readBytes;
    std::deque<Key> order;  // oldest first, so that the store stays bounded
};

}  // namespace stampel::host
