#pragma once
// The write-back of directory sectors as the disk holds them at the moment of the write, under
// the contract that machine/machine.h states at the absolute transfers. The program writes a
// sector back from the buffer it read it into, after prompts and whole subtrees; another program
// (mtools takes no lock on an image) may have written the sector meanwhile. So what goes to the
// disk is the sector read again just now, with only the stamp bytes that the program changed in
// its buffer applied.
//
// What was read is kept for each of the program's buffers, in the order of their last use. A
// write from a buffer ends every buffer used after that buffer's last read: those belonged to
// subtrees that are done. A read only moves its buffer to the top: a buffer that a finished
// level let go may be given to a new level anywhere in the tree. Sectors before the first
// directory sector (the boot sector, the FATs) are never written back, so they are not kept,
// nor is anything of a drive opened read-only.

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::host {

class StampWriteBack {
public:
    explicit StampWriteBack(bool allStamps) : allStamps(allStamps) {}

    // Keeps bytes as what was read into the program's buffer: count sectors from first.
    void rememberRead(std::uint8_t drive0, const std::uint8_t* buffer, std::uint32_t first, std::uint16_t count,
                      std::uint16_t sectorSize, const std::uint8_t* bytes);
    // Keeps bytes as what the disk holds after a write from the program's buffer, and lets go
    // of every buffer used after that buffer's last read.
    void rememberWritten(std::uint8_t drive0, const std::uint8_t* buffer, std::uint32_t first,
                         std::uint16_t count, std::uint16_t sectorSize, const std::uint8_t* bytes);

    // Turns current (the sectors as the disk holds them now) into the sectors to write: the
    // stamp bytes in which program differs from what was read are applied to it. An entry that
    // another program changed meanwhile keeps what the disk holds, and a notice says so (one
    // line, "sector N, entry K: ..."). False with a reason when the sectors were never read
    // into program.
    bool merge(std::uint8_t drive0, std::uint32_t first, std::uint16_t count, std::uint16_t sectorSize,
               const std::uint8_t* program, std::vector<std::uint8_t>& current,
               std::vector<std::string>& notices, std::string& error) const;

private:
    struct Held {
        std::uint8_t drive0 = 0;
        const std::uint8_t* buffer = nullptr;  // the program's
        std::uint32_t first = 0;
        std::uint16_t count = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Where buffer's entry stands, or held.size() when it has none.
    std::size_t indexOf(std::uint8_t drive0, const std::uint8_t* buffer) const;
    static void keep(Held& h, std::uint32_t first, std::uint16_t count, std::uint16_t sectorSize,
                     const std::uint8_t* bytes);

    bool allStamps;
    std::vector<Held> held;  // least recently used first
};

}  // namespace stampel::host
