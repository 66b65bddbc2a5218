#include "console/output.h"

#include "machine/machine.h"

namespace stampel {

namespace {
constexpr std::string_view lineEnd = "\r\n";
}

void writeOut(std::string_view text) { machine().writeStandardOutput(text); }

void writeOutLine(std::string_view text) {
    Machine& m = machine();
    m.writeStandardOutput(text);
    m.writeStandardOutput(lineEnd);
}

void writeCon(std::string_view text) { machine().writeConsole(text); }

void writeConLine(std::string_view text) {
    Machine& m = machine();
    m.writeConsole(text);
    m.writeConsole(lineEnd);
}

}  // namespace stampel
