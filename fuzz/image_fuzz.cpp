// Fuzz target: the whole run on a mutated image with a command line and keys taken from the
// input; the invariant of fuzz_run.h is checked on every input.
//
// Input layout: one selector byte (below 80h: a command line of the table; from 80h: the next
// selector-80h bytes are the command tail), one byte whose low three bits count the key bytes
// that follow (answers at prompts), then the image (zeros follow its end up to the volume's
// size).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_run.h"

namespace {

constexpr std::array<std::string_view, 14> commandLines = {
    "/s t=12:00 C:\\*.*",
    "/s /n C:\\*.*",
    "/s /d d=01-01-2000 C:\\*.*",
    "t=23:59:58 C:\\D10\\D20\\*.TXT",
    "/s /c t=$ C:\\*.*",
    "/s C:\\*\\*\\*.*",
    "C:\\",
    "/s year=2099 C:\\D1?\\",
    "/s sec=58 C:\\*.TXT",
    "/s day=31 month=2 C:\\*.*",
    "/s file=C:\\F1.TXT C:\\*.*",
    "/c/s C:\\*.*",
    "/s C:\\.\\..\\*.*",
    "/s hour=0 C:\\*",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    stampel::fuzz::Input input;
    if (in.empty()) return 0;
    auto selector = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    if (selector < 0x80) {
        input.tail = commandLines[selector % commandLines.size()];
    } else {
        std::size_t length = std::min<std::size_t>(selector - 0x80u, in.size());
        input.tail = in.substr(0, length);
        in.remove_prefix(length);
    }
    if (in.empty()) return 0;
    std::size_t keys = std::min<std::size_t>(static_cast<std::uint8_t>(in[0]) & 7u, in.size() - 1);
    for (std::size_t i = 1; i <= keys; ++i) input.keys.push_back({static_cast<std::uint8_t>(in[i]), 0});
    in.remove_prefix(keys + 1);
    input.image.assign(in.begin(), in.end());
    stampel::fuzz::runAndCheck(input);
    return 0;
}
