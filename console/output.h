#pragma once
// The two output channels: standard output (follows redirection) and the console device,
// which always reaches the screen. Lines end with CR LF.

#include <string_view>

namespace stampel {

void writeOut(std::string_view text);       // standard output, no line end
void writeOutLine(std::string_view text);   // standard output, then CR LF
void writeCon(std::string_view text);       // console, no line end
void writeConLine(std::string_view text);   // console, then CR LF

}  // namespace stampel
