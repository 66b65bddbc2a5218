#pragma once
// The two output channels: standard output (follows redirection) and the console device,
// which always reaches the screen. Lines end with CR LF.

#include <string_view>

#include "machine/machine.h"

namespace stampel {

inline constexpr std::string_view lineEnd = "\r\n";

void writeOut(std::string_view text);       // standard output, no line end
// Standard output, then CR LF. Inline, as the walk writes a line for every entry it shows.
inline void writeOutLine(std::string_view text) {
    Machine& m = machine();
    m.writeStandardOutput(text);
    m.writeStandardOutput(lineEnd);
}
void writeCon(std::string_view text);       // console, no line end
void writeConLine(std::string_view text);   // console, then CR LF

}  // namespace stampel
