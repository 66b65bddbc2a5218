#pragma once
// The run behind the fuzz targets: the whole program on a scripted machine with one image as
// drive C, and the invariant every run must keep, whatever the image and the command line:
// it ends through the termination sequence, and every byte that differs afterwards is a byte
// of the time or date word of a live short entry in a directory sector that the run wrote.
// A broken invariant ends the process with a message, so the fuzzer records the input.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace stampel::fuzz {

// Volumes larger than this are passed over: the fuzzer is after structure, not size. The
// smallest FAT32 volume holds 65,525 clusters, over 32 MB: FAT32 gets room for that one.
constexpr std::size_t largestImage = 4u << 20;
constexpr std::size_t largestFat32Image = 34u << 20;

struct Input {
    std::string tail;
    std::deque<KeyPress> keys;
    std::vector<std::uint8_t> image;  // may be shorter than the volume: zeros follow
    std::uint16_t dosVersion = 0x0A07;             // 7.10
    std::optional<std::uint16_t> dateFormat = 1;  // day-month-year; none: the call fails
};

// Runs the program on input and checks the invariant. Images that are no FAT12/FAT16 volume
// to the machine (the drive would be refused before the walk) are run too, as a refused drive.
void runAndCheck(const Input& input);

}  // namespace stampel::fuzz
