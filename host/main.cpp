// The stampel command: host options, then the program on the Linux stand-in for DOS.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "host/help_text.h"
#include "host/host_clock.h"
#include "host/host_machine.h"
#include "host/host_options.h"
#include "image/drive_table.h"
#include "image/lock_timeout.h"
#include "image/standard_descriptors.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"
#include "undo/log.h"

namespace {

using namespace stampel;
using namespace stampel::host;

int refuse(const std::string& reason) {
    std::fprintf(stderr, "stampel: %s\n", reason.c_str());
    return exitcode::refused;
}

// What the host itself wrote on standard output: exit code 3 when it could not be written.
int outputDone() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitcode::success;
    std::fprintf(stderr, "stampel: cannot write standard output: %s\n", std::strerror(errno));
    return exitcode::outputFailure;
}

int printAndExit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return outputDone();
}

// Hands the drive options to the table; false with a reason when the undo log cannot be made.
bool configureDrives(const HostOptions& options, int lockTimeout, DriveTable& table, std::string& reason) {
    for (const auto& [letter, driveSpec] : options.drives) table.map(letter, driveSpec);
    table.setWritesExpected(options.writesExpected);
    table.setLockTimeout(lockTimeout);
    if (options.undoLog && !recordUndo(table, *options.undoLog, options.allStamps, reason)) {
        reason = "--undo-log " + *options.undoLog + ": " + reason;
        return false;
    }
    return true;
}

// "1 sector", "2 sectors".
std::string counted(std::size_t n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string undoReport(const UndoOutcome& outcome, const std::string& file) {
    std::string writes = counted(outcome.records, "write");
    if (outcome.sectors == 0 && outcome.records != 0) {
        return file + " is undone already: every sector of the " + writes +
               " it records holds what it held before them";
    }
    std::string line = "put back " + counted(outcome.sectors, "sector") + " of " + writes + " recorded in " + file;
    if (outcome.sectorsAlreadyBack != 0) {
        line += " (" + counted(outcome.sectorsAlreadyBack, "sector") + " held " +
                (outcome.sectorsAlreadyBack == 1 ? "its" : "their") + " old bytes already)";
    }
    return line;
}

int undo(const HostOptions& options, int lockTimeout) {
    UndoOutcome outcome;
    std::string failure;
    const std::string& file = *options.undo;
    LockWait wait(lockTimeout);
    wait.onWait = [](const std::string& line) { std::fprintf(stderr, "stampel: %s\n", line.c_str()); };
    UndoPlace place{options.undoImage};
    if (!applyUndoLog(file, outcome, failure, wait, place)) return refuse("--undo " + file + ": " + failure);
    std::printf("stampel: %s\n", undoReport(outcome, file).c_str());
    int status = outputDone();
    if (outcome.closed) return status;
    // Without its closing record the log may lack the records of later writes.
    std::fprintf(stderr,
                 "stampel: %s has no closing record: the run did not finish, or the log was cut and the "
                 "writes recorded after the cut are not put back\n",
                 file.c_str());
    return status == exitcode::success ? exitcode::diskFailure : status;
}

HostSetup makeSetup(const HostOptions& options, const std::optional<DosDateTime>& fixedClock) {
    HostSetup setup;
    setup.commandTail = options.commandTail;
    setup.programPath = options.programPath;
    setup.dosMajor = options.dosMajor;
    setup.dosMinor = options.dosMinor;
    setup.fixedClock = fixedClock;
    setup.dateFormat = options.dateFormat;
    setup.currentDrive0 = startDrive(options);
    setup.allStamps = options.allStamps;
    setup.codePage = &options.codePage;
    setup.longNames = options.longNames;
    for (const auto& [drive0, directory] : options.directories) setup.currentDirectories[drive0] = directory;
    return setup;
}

}  // namespace

int main(int argc, char** argv) {
    // With no standard error to say why, the exit status alone tells.
    if (!holdStandardDescriptors()) return exitcode::refused;
    // A reader that has gone makes a failed write, answered with exit code 3 like a full disk,
    // rather than a kill by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, options, error)) return refuse(error);
    if (options.help) return printAndExit(hostHelpText());
    if (options.version) return printAndExit(versionText());
    int lockTimeout = 0;
    if (!chooseLockTimeout(options.lockTimeout, std::getenv("MTOOLS_LOCK_TIMEOUT"), lockTimeout, error)) {
        return refuse(error);
    }

    if (options.undo) {
        if (options.undoLog) return refuse("--undo and --undo-log do not go together");
        return undo(options, lockTimeout);
    }
    if (options.undoImage) return refuse("--image names the image for --undo only; a run's images are named with --drive");

    std::optional<DosDateTime> fixedClock;
    if (!chooseClock(options.now, std::getenv("SOURCE_DATE_EPOCH"), fixedClock, error)) {
        return refuse(error);
    }
    DriveTable table;
    if (!configureDrives(options, lockTimeout, table, error)) return refuse(error);

    HostMachine hostMachine(makeSetup(options, fixedClock), table);
    // Without a terminal every key would read as Ctrl+Break: the run would stop at the first
    // question, having changed nothing, and report success.
    bool runs = !asksForHelp(options.commandTail);
    if (runs && tailTurnsOn(options.commandTail, "/C") && !hostMachine.hasTerminal()) {
        return refuse("/c asks at the terminal, and there is none");
    }
    if (runs && !hostMachine.currentDirectoriesExist()) return exitcode::refused;
    HostRequests requests;
    requests.stamps = StampRule{options.clamp, options.allStamps, options.showStamps};
    requests.names = NameRule{options.longNames, &options.codePage};
    runProgram(hostMachine, [&requests] { stampelMain(requests); });
    return hostMachine.finalExitCode();
}
