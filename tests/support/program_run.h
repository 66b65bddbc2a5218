#pragma once
// Runs a piece of test code as the program's body, so that haltProgram and run-time errors end
// it through the termination sequence as they would end the program.

#include <functional>
#include <utility>

#include "machine/termination.h"

namespace stampel::test {

inline std::function<void()>& programBodyHook() {
    static std::function<void()> hook;
    return hook;
}

inline void runProgramBodyHook() { programBodyHook()(); }

// Returns the exit code the machine was given.
inline int runBody(Machine& m, std::function<void()> body) {
    programBodyHook() = std::move(body);
    int code = runProgram(m, runProgramBodyHook);
    programBodyHook() = nullptr;
    return code;
}

}  // namespace stampel::test
