#include "machine/termination.h"

#include <new>

#include "machine/run_errors.h"

namespace stampel {

namespace {
RunTimeState state;

// Runs one piece of program code and turns the ways it can stop into an exit code.
template <typename Body>
void runGuarded(Body body) {
    try {
        body();
    } catch (const ProgramHalt& halt) {
        state.exitCode = halt.exitCode;
        state.errorRecorded = halt.runError;
    } catch (const std::bad_alloc&) {
        state.exitCode = heapOverflowError;
        state.errorRecorded = true;
    }
}
}  // namespace

RunTimeState& runTime() { return state; }

void haltProgram(int exitCode) { throw ProgramHalt{exitCode, false}; }

void raiseRunError(int errorNumber) { throw ProgramHalt{errorNumber, true}; }

int runProgram(Machine& m, const std::function<void()>& body) {
    setMachine(&m);
    state = RunTimeState{};
    runGuarded(body);
    // Each handler is called with the slot cleared; one that puts another handler in place
    // (or an error raised inside a handler) continues the chain with whatever is installed.
    while (state.exitProc != nullptr) {
        ExitHandler handler = state.exitProc;
        state.exitProc = nullptr;
        state.inOutRes = 0;
        runGuarded(handler);
    }
    m.programEnd(state.exitCode, state.note);
    return state.exitCode;
}

}  // namespace stampel
