#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "base/checks.h"
#include "console/output.h"
#include "console/strings.h"
#include "driver/parameters.h"
#include "errors/exit_report.h"
#include "machine/exit_codes.h"
#include "machine/termination.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"

namespace stampel {
namespace {

using test::ScriptedMachine;

// The start-up steps the report needs, then the piece of code under test.
void startUp() {
    installExitReport();
    setProgramInfo("Stampel", "2.5", programParameters());
}

ScriptedMachine dos622Machine() {
    ScriptedMachine m;
    m.version = 0x1606;  // 6.22
    m.program = "C:\\UTIL\\STAMPEL.EXE";
    m.tail = " /s  year=1999\tC:\\docs ";
    m.heap = HeapFigures{65520, 412345};
    return m;
}

std::string reportFor(int number, const std::string& extraSecondLine = "") {
    std::string lines = "*** An error occurred ***\r\n" + extraSecondLine +
                        "\r\n"
                        "Please report the information below on the Stampel issue tracker,\r\n"
                        "together with a description of what you were doing when the error\r\n"
                        "occurred.\r\n"
                        "\r\n"
                        "Program: Stampel  Version: 2.5\r\n"
                        "DOS version 6.22\r\n"
                        "Command line: C:\\UTIL\\STAMPEL.EXE /s year=1999 C:\\docs\r\n"
                        "Error number " + std::to_string(number) + "\r\n"
                        "InOutRes: 0  DosError: 18\r\n"
                        "MaxAvail: 65520  MemAvail: 412345\r\n";
    return lines;
}

struct RunErrorCase {
    const char* name;
    void (*raise)();
    int number;
    std::string expected;
};

// Every run-time error the program can raise, through the check that raises it. An
// input/output result was pending and a file search had failed before each.
TEST(ExitReport, RunTimeErrorsGiveTheWholeReport) {
    RunErrorCase cases[] = {
        {"range check", [] { checkedIndex(12, 12); }, 201, reportFor(201) + "Range check error\r\n"},
        {"arithmetic overflow", [] { groupThousands(std::numeric_limits<std::int32_t>::min()); }, 215,
         reportFor(215) + "Arithmetic overflow error\r\n"},
        {"out of memory", [] { throw std::bad_alloc(); }, 203,
         reportFor(203) + "Heap overflow error (out of memory)\r\n"},
        {"walk too deep", [] { checkStackDepth(walkDepthBudget + 1); }, 202,
         reportFor(202, "Stack overflow error\r\n") + "Stack overflow error\r\n"},
    };
    for (const RunErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMachine m = dos622Machine();
        void (*raise)() = c.raise;
        bool raised = true;
        int code = test::runBody(m, [&] {
            startUp();
            writeOutLine("before");
            runTime().inOutRes = 103;
            runTime().dosError = 18;
            raise();
            raised = false;
        });
        EXPECT_TRUE(raised);
        EXPECT_EQ(code, c.number);
        EXPECT_EQ(m.endedWith, c.number);
        EXPECT_EQ(m.out, "before\r\n" + c.expected);
        EXPECT_EQ(m.con, "");
    }
}

TEST(ExitReport, DepthWithinTheBudgetIsNoError) {
    ScriptedMachine m = dos622Machine();
    int code = test::runBody(m, [] {
        startUp();
        checkStackDepth(walkDepthBudget);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m.out, "");
}

TEST(ExitReport, SilentOnEveryOrderlyEnd) {
    struct Case {
        const char* name;
        void (*end)();
        int code;
    } cases[] = {
        {"normal end", [] {}, exitcode::success},
        {"fatal message", [] {
             writeConLine("Invalid or network drive Q:");
             haltProgram(exitcode::refused);
         }, exitcode::refused},
        {"Esc at a prompt", [] { haltProgram(exitcode::success); }, exitcode::success},
        {"failed transfer", [] { haltProgram(exitcode::diskFailure); }, exitcode::diskFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMachine m = dos622Machine();
        void (*end)() = c.end;
        int code = test::runBody(m, [&] {
            startUp();
            end();
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(m.out, "");
    }
}

TEST(ExitReport, CutsNameAndVersion) {
    ScriptedMachine m = dos622Machine();
    test::runBody(m, [] {
        installExitReport();
        setProgramInfo("A program name of more than thirty characters", "2.5.1-beta-7", {});
        raiseRunError(rangeCheckError);
    });
    EXPECT_NE(m.out.find("\r\nProgram: A program name of more than th  Version: 2.5.1-beta\r\n"),
              std::string::npos);
}

TEST(ExitReport, BeforeSetProgramInfoNameAndVersionAreEmpty) {
    ScriptedMachine m = dos622Machine();
    // An earlier run's program info does not carry over.
    test::runBody(m, [] {
        startUp();
    });
    ScriptedMachine m2 = dos622Machine();
    test::runBody(m2, [] {
        installExitReport();
        raiseRunError(rangeCheckError);
    });
    EXPECT_NE(m2.out.find("\r\nProgram:   Version: \r\n"), std::string::npos);
}

TEST(ExitReport, DosVersionAndCommandLineAsTyped) {
    struct Case {
        std::uint16_t version;
        std::string tail;
        std::string dosLine;
        std::string commandLine;
    } cases[] = {
        {0x0A07, "", "DOS version 7.10", "Command line: C:\\UTIL\\STAMPEL.EXE"},
        {0x0005, "   ", "DOS version 5.0", "Command line: C:\\UTIL\\STAMPEL.EXE"},
        {0x1E03, "a\x01" "b\x1F" "c \x7F" "d\x82", "DOS version 3.30",
         "Command line: C:\\UTIL\\STAMPEL.EXE a b c \x7F" "d\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosLine);
        ScriptedMachine m = dos622Machine();
        m.version = c.version;
        m.tail = c.tail;
        test::runBody(m, [] {
            startUp();
            raiseRunError(rangeCheckError);
        });
        auto lines = test::outputLines(m.out);
        ASSERT_EQ(lines.size(), 13u);
        EXPECT_EQ(lines[7], c.dosLine);
        EXPECT_EQ(lines[8], c.commandLine);
    }
}

// A handler installed before the report stays in the chain and runs after it.
int previousRuns = 0;
void previousHandler() {
    ++previousRuns;
    writeOut("[previous handler]");
}

TEST(ExitReport, PreviousHandlerRunsAfterTheReport) {
    for (bool error : {true, false}) {
        SCOPED_TRACE(error);
        previousRuns = 0;
        ScriptedMachine m = dos622Machine();
        int code = test::runBody(m, [&] {
            runTime().exitProc = previousHandler;
            startUp();
            if (error) raiseRunError(rangeCheckError);
        });
        EXPECT_EQ(previousRuns, 1);
        EXPECT_EQ(code, error ? rangeCheckError : 0);
        std::string tail = "Range check error\r\n[previous handler]";
        if (error) {
            EXPECT_TRUE(m.out.ends_with(tail)) << m.out;
        } else {
            EXPECT_EQ(m.out, "[previous handler]");
        }
    }
}

// Standard output that fails with an overflow on its fifth write, inside the report.
struct FailingOutput : ScriptedMachine {
    int writes = 0;
    void writeStandardOutput(std::string_view bytes) override {
        if (++writes == 5) raiseRunError(arithmeticOverflowError);
        ScriptedMachine::writeStandardOutput(bytes);
    }
};

TEST(ExitReport, ErrorInsideTheReportDoesNotReenterIt) {
    previousRuns = 0;
    FailingOutput m;
    int code = test::runBody(m, [] {
        runTime().exitProc = previousHandler;
        startUp();
        raiseRunError(rangeCheckError);
    });
    EXPECT_EQ(code, arithmeticOverflowError);
    EXPECT_EQ(previousRuns, 1);
    EXPECT_EQ(m.out, "*** An error occurred ***\r\n\r\n[previous handler]");
}

}  // namespace
}  // namespace stampel
