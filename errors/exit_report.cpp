#include "errors/exit_report.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/checks.h"
#include "base/text.h"
#include "console/output.h"
#include "errors/error_text.h"
#include "machine/machine.h"
#include "machine/termination.h"

namespace stampel {

namespace {

struct ReportState {
    Text<30> programName;
    Text<10> programVersion;
    std::vector<Text255> parameters;
    ExitHandler previousExitHandler = nullptr;
};

ReportState& report() {
    static ReportState state;
    return state;
}

std::string commandLine() {
    std::string line = "Command line: " + machine().programPath();
    // The parameters as typed, cut as the command line is.
    for (const Text255& parameter : report().parameters) {
        line += ' ';
        line += parameter.view();
    }
    return line;
}

std::string dosVersionLine() {
    std::uint16_t version = machine().dosVersion();
    return "DOS version " + std::to_string(version & 0xFF) + "." + std::to_string(version >> 8);
}

void writeReport(int errorNumber) {
    RunTimeState& rt = runTime();
    writeOutLine("*** An error occurred ***");
    if (errorNumber == stackOverflowError) writeOutLine("Stack overflow error");
    writeOutLine("");
    writeOutLine("Please report the information below on the Stampel issue tracker,");
    writeOutLine("together with a description of what you were doing when the error");
    writeOutLine("occurred.");
    writeOutLine("");
    writeOutLine("Program: " + report().programName.str() + "  Version: " + report().programVersion.str());
    writeOutLine(dosVersionLine());
    writeOutLine(commandLine());
    writeOutLine("Error number " + std::to_string(errorNumber));
    writeOutLine("InOutRes: " + std::to_string(rt.inOutRes) + "  DosError: " + std::to_string(rt.dosError));
    HeapFigures heap = machine().heapFigures();
    writeOutLine("MaxAvail: " + std::to_string(heap.maxAvail) + "  MemAvail: " + std::to_string(heap.memAvail));
    writeOutLine(errorText(checkedNarrow<std::uint8_t>(errorNumber)));
}

}  // namespace

void installExitReport() {
    report() = ReportState{};
    report().previousExitHandler = runTime().exitProc;
    runTime().exitProc = exitReport;
}

void setProgramInfo(std::string_view name, std::string_view version,
                    std::vector<Text255> parameters) {
    report().programName = name;
    report().programVersion = version;
    report().parameters = std::move(parameters);
}

void exitReport() {
    // First, so that the sequence goes on to the previous handler and an error raised below
    // never comes back here.
    runTime().exitProc = report().previousExitHandler;
    if (!runTime().errorRecorded) return;
    writeReport(runTime().exitCode);
}

}  // namespace stampel
