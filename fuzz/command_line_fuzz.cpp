// Fuzz target: any command tail, run through the whole program on a small fixed image of a
// few levels with long names; the invariant of fuzz_run.h is checked on every input.

#include <cstddef>
#include <cstdint>

#include "fuzz_run.h"
#include "seed_images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> image = stampel::fuzz::treeImage();
    stampel::fuzz::Input input;
    input.tail.assign(reinterpret_cast<const char*>(data), size);
    input.image = image;
    stampel::fuzz::runAndCheck(input);
    return 0;
}
