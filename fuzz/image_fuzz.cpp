// Fuzz target: the whole run on a mutated image with a command line and keys taken from the
// input; the invariant of fuzz_run.h is checked on every input.
//
// Input layout: one selector byte (below 80h: a command line of the table; from 80h: the next
// selector-80h bytes are the command tail), one byte whose low three bits count the key bytes
// that follow (answers at prompts), bits 3-4 pick the DOS version (7.10, 3.30, 5.00, 4.00: the
// parameter block's layout changes at 4) and bits 5-6 the country's date order (day-month-year,
// month-day-year, year-month-day, a failing call), then the image (zeros follow its end up to
// the volume's size).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    constexpr std::array<std::uint16_t, 4> versions = {0x0A07, 0x1E03, 0x0005, 0x0004};
    constexpr std::array<std::optional<std::uint16_t>, 4> dateFormats = {1, 0, 2, std::nullopt};
    auto setup = static_cast<std::uint8_t>(in[0]);
    input.dosVersion = versions[(setup >> 3) & 3u];
    input.dateFormat = dateFormats[(setup >> 5) & 3u];
    std::size_t keys = std::min<std::size_t>(setup & 7u, in.size() - 1);
    for (std::size_t i = 1; i <= keys; ++i) input.keys.push_back({static_cast<std::uint8_t>(in[i]), 0});
    in.remove_prefix(keys + 1);
    input.image.assign(in.begin(), in.end());
    stampel::fuzz::runAndCheck(input);
    return 0;
}
