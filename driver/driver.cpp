#include "driver/driver.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/strings.h"
#include "disk/drive_info.h"
#include "driver/command_line.h"
#include "driver/parameters.h"
#include "driver/path.h"
#include "driver/synopsis.h"
#include "errors/exit_report.h"
#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "machine/termination.h"
#include "walk/name_pattern.h"
#include "walk/walk.h"

namespace stampel {

namespace {

constexpr std::string_view programName = "Stampel";
// The build gives the version (the project version in CMakeLists.txt).
constexpr std::string_view programVersion = STAMPEL_VERSION;
constexpr std::string_view banner = "Stampel v" STAMPEL_VERSION;

// Each run starts from the program's initial state, also when runs follow one another in one
// process.
void resetProgramState(const NameRule& names) {
    settings() = Settings{};
    namePattern() = ShortName{};
    longNamePattern() = Text255{};
    nameRule() = names;
    useUpperCaseTable(upperCaseTableOf(*names.codePage));
    resetPaging();
}

void startUp(const NameRule& names) {
    resetProgramState(names);
    installExitReport();
    initConsoleServices();
    setProgramInfo(programName, programVersion, programParameters());
    // Standard output and the console device are the machine's two channels (console/output.h).
    pagedWriteLine(banner);
    pagedWriteLine("");
}

// The name pattern from the last element of the expanded path; both parts empty means "*.*".
ShortName patternOf(const PathParts& parts) {
    if (parts.name.empty() && parts.extension.empty()) return makeNamePattern("*.*");
    Text<12> dotted(parts.name);
    dotted += parts.extension;
    return makeNamePattern(dotted.view());
}

// A path that led to no directory, or a target that matched nothing, ends the run as the walk
// leaves it, with nothing written; the host is told, to say so in a line of its own. A missing
// directory is a failure: a script that named a wrong directory must not see success.
void tellOutcome(const WalkOutcome& outcome, const PathParts& parts) {
    RunNote& note = runTime().note;
    if (!outcome.targetReached) {
        // A directory named by the path was there but could not be entered: its report says so.
        if (outcome.missingDirectory.empty()) return;
        note = RunNote{RunNote::Kind::noSuchDirectory, outcome.missingDirectory.str(), outcome.missingDirectory.str()};
        haltProgram(exitcode::refused);
    }
    if (outcome.entryMatched) return;
    Text255 target(parts.directory);
    if (parts.name.empty() && parts.extension.empty()) {
        target += "*.*";
    } else {
        target += parts.name;
        target += parts.extension;
    }
    Text255 whole(parts.directory);
    whole += longNamePattern();
    note = RunNote{RunNote::Kind::noEntryMatched, target.str(), whole.str(), settings().recurse, !settings().includeFiles};
}

}  // namespace

bool asksForHelp(std::string_view commandTail) {
    std::vector<Text255> parameters = splitParameters(commandTail);
    return parameters.empty() || parameters.front().view().find('?') != std::string_view::npos;
}

void stampelMain(const HostRequests& requests) {
    startUp(requests.names);
    if (asksForHelp(machine().commandTail())) {
        printSynopsis();
        return;
    }
    Text255 targetPath(".");
    DateSpec dateSpec;
    if (!parseCommandLine(targetPath, dateSpec)) {
        writeConLine("Aborting");
        haltProgram(exitcode::refused);
    }
    dateSpec.rule = requests.stamps;  // the command line fills the rest of the request
    Text255 expanded = expandPath(targetPath.view());
    if (expanded.size() == 3) expanded += "*.*";  // a drive root: every entry in it
    PathParts parts = splitPath(expanded.view());
    targetPath = parts.directory;
    namePattern() = patternOf(parts);
    // The last element whole, as long names are matched against it.
    std::string_view lastElement = expanded.view().substr(parts.directory.size());
    longNamePattern() = lastElement.empty() ? std::string_view("*.*") : lastElement;

    openDrive(targetPath[0]);
    std::string_view directory = targetPath.view();
    WalkOutcome outcome = walkRootDirectory(directory.substr(3), dateSpec, directory.substr(0, 3));
    tellOutcome(outcome, parts);
}

}  // namespace stampel
