// The stampel command: host options, then the program on the Linux stand-in for DOS.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk/termination.h"
#include "driver/driver.h"
#include "errors/exit_codes.h"
#include "host/country.h"
#include "host/drive_table.h"
#include "host/drive_table_hooks.h"
#include "host/help_text.h"
#include "host/host_clock.h"
#include "host/host_machine.h"
#include "host/host_options.h"

namespace {

using namespace stampel;
using namespace stampel::host;

int refuse(const std::string& reason) {
    std::fprintf(stderr, "stampel: %s\n", reason.c_str());
    return exitcode::refused;
}

int printAndExit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? exitcode::success : exitcode::refused;
}

// Hands the drive options to the table; false with a reason when one cannot be honoured.
bool configureDrives(const HostOptions& options, DriveTable& table, std::string& reason) {
    for (const auto& [letter, spec] : options.drives) table.map(letter, spec);
    passWritesExpected(table, options.writesExpected);
    if (options.lockTimeout && passLockTimeout(table, *options.lockTimeout) == Hook::unavailable) {
        reason = "--lock-timeout is not available in this build";
        return false;
    }
    if (options.undoLog) {
        std::string failure;
        Hook h = passUndoLog(table, *options.undoLog, failure);
        if (h == Hook::unavailable) reason = "--undo-log is not available in this build";
        if (h == Hook::failed) reason = "--undo-log " + *options.undoLog + ": " + failure;
        if (h != Hook::done) return false;
    }
    return true;
}

int undo(DriveTable& table, const std::string& file) {
    std::string failure;
    Hook h = passUndo(table, file, failure);
    if (h == Hook::unavailable) return refuse("--undo is not available in this build");
    if (h == Hook::failed) return refuse("--undo " + file + ": " + failure);
    std::string closing;
    if (!table.closeAll(closing)) return refuse(closing);
    return exitcode::success;
}

HostSetup makeSetup(const HostOptions& options, const std::optional<DosDateTime>& fixedClock) {
    HostSetup setup;
    setup.commandTail = options.commandTail;
    setup.programPath = options.programPath;
    setup.dosMajor = options.dosMajor;
    setup.dosMinor = options.dosMinor;
    setup.fixedClock = fixedClock;
    setup.dateFormat = options.dateFormat ? *options.dateFormat : localeDateFormat();
    setup.currentDrive0 = startDrive(options);
    for (const auto& [drive0, directory] : options.directories) setup.currentDirectories[drive0] = directory;
    return setup;
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, options, error)) return refuse(error);
    if (options.help) return printAndExit(hostHelpText());
    if (options.version) return printAndExit(versionText());

    DriveTable table;
    if (options.undo) {
        if (options.undoLog) return refuse("--undo and --undo-log do not go together");
        if (!configureDrives(options, table, error)) return refuse(error);
        return undo(table, *options.undo);
    }

    std::optional<DosDateTime> fixedClock;
    if (!chooseClock(options.now, std::getenv("SOURCE_DATE_EPOCH"), fixedClock, error)) {
        return refuse(error);
    }
    if (!configureDrives(options, table, error)) return refuse(error);

    HostMachine hostMachine(makeSetup(options, fixedClock), table);
    runProgram(hostMachine, stampelMain);
    return hostMachine.finalExitCode();
}
