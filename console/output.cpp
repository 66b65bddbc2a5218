#include "console/output.h"

#include "machine/machine.h"

namespace stampel {

namespace {
constexpr std::string_view lineEnd = "\r\n";
}

void writeOut(std::string_view text) { machine().writeStandardOutput(text); }

void writeOutLine(std::string_view text) {
    machine().writeStandardOutput(text);
    machine().writeStandardOutput(lineEnd);
}

void writeCon(std::string_view text) { machine().writeConsole(text); }

void writeConLine(std::string_view text) {
    machine().writeConsole(text);
    machine().writeConsole(lineEnd);
}

}  // namespace stampel
