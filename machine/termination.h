#pragma once
// The language run time's termination sequence. Every way out of the program passes here:
// haltProgram for an orderly stop with an exit code, raiseRunError for a run-time error. Both
// unwind to runProgram, which runs the chain of exit handlers and ends through the machine.

#include <cstdint>
#include <functional>

#include "machine/machine.h"

namespace stampel {

using ExitHandler = void (*)();

// What the run time keeps for the exit handlers to read.
struct RunTimeState {
    ExitHandler exitProc = nullptr;  // the installed exit handler
    int exitCode = 0;
    bool errorRecorded = false;      // a run-time error location was recorded
    std::uint16_t inOutRes = 0;      // pending input/output result
    std::uint16_t dosError = 0;      // result of the most recent DOS file search
    RunNote note;                    // handed to the machine with the exit code
};

RunTimeState& runTime();

// Thrown to unwind to runProgram; nothing else catches it.
struct ProgramHalt {
    int exitCode;
    bool runError;
};

[[noreturn]] void haltProgram(int exitCode);
[[noreturn]] void raiseRunError(int errorNumber);

// Runs body on machine m with a fresh run-time state, then the termination sequence.
// Returns the exit code that m.programEnd was given.
int runProgram(Machine& m, const std::function<void()>& body);

}  // namespace stampel
