#include "console/output.h"

#include "machine/machine.h"

namespace stampel {

void writeOut(std::string_view text) { machine().writeStandardOutput(text); }

void writeCon(std::string_view text) { machine().writeConsole(text); }

void writeConLine(std::string_view text) {
    Machine& m = machine();
    m.writeConsole(text);
    m.writeConsole(lineEnd);
}

}  // namespace stampel
