#pragma once
// Runs the program, or only its command-line parser, in process on a scripted machine.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "machine/termination.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "walk/settings.h"

namespace stampel::test {

using DateFields = std::array<std::uint16_t, 6>;  // year, month, day, hour, minute, second

inline DateFields fieldsOf(const DateSpec& s) {
    return {s.year, s.month, s.day, s.hour, s.minute, s.second};
}

constexpr std::uint16_t K = keepField;

struct ParseOutcome {
    bool ok = false;
    int exitCode = -1;
    std::string target;
    DateFields fields{};
    Settings flags;
    std::vector<std::string> out;  // standard output lines
    std::vector<std::string> con;  // console lines
};

// parseCommandLine alone, with settings at their defaults and the target at ".".
inline ParseOutcome parseOn(ScriptedMachine& m) {
    ParseOutcome o;
    o.exitCode = runBody(m, [&] {
        settings() = Settings{};
        Text255 target(".");
        DateSpec dateSpec;
        o.ok = parseCommandLine(target, dateSpec);
        o.target = target.str();
        o.fields = fieldsOf(dateSpec);
        o.flags = settings();
    });
    settings() = Settings{};
    o.out = outputLines(m.out);
    o.con = outputLines(m.con);
    return o;
}

inline ParseOutcome parseTail(const std::string& tail) {
    ScriptedMachine m;
    m.tail = tail;
    return parseOn(m);
}

// The whole program; returns its exit code.
inline int runStampel(ScriptedMachine& m, HostRequests requests = {}) {
    return runProgram(m, [&requests] { stampelMain(requests); });
}

}  // namespace stampel::test
