/*
 * Checks how the program turns text into paths and parameters. Path expansion depends on the
 * current drive and directories, so it runs on a scripted machine that supplies them. Splitting a
 * path into directory, name and extension depends on the text alone, as does cutting a command
 * tail into parameters. The last test reads the tail from the machine instead of passing it in.
 */
#include <gtest/gtest.h>

#include "driver/parameters.h"
#include "driver/path.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"

namespace stampel {
namespace {

struct ExpandCase {
    const char* name;
    const char* path;
    const char* expansion;
};

// Current drive C:, its current directory \WORK\SUB; D: at \BAR; E: at its root; F: unknown.
test::ScriptedMachine machineWithDirectories() {
    test::ScriptedMachine m;
    // current counts drives from 0 for A:, so 2 is C:, but currentDirs counts from 1, so C: is 3
    // there. The directories have no drive and no leading backslash, and an empty text means the
    // root.
    m.current = 2;
    m.currentDirs[3] = "WORK\\SUB";
    m.currentDirs[4] = "BAR";
    m.currentDirs[5] = "";
    return m;
}

// The result leaves the body through the captured string. It stays empty if the program ends
// before the assignment.
std::string expandOn(test::ScriptedMachine& m, const std::string& path) {
    std::string result;
    test::runBody(m, [&] { result = expandPath(path).str(); });
    return result;
}

TEST(ExpandPath, Examples) {
    // A bare drive gets a final backslash, "." and ".." do not; the driver relies on this to tell
    // a directory's contents from the directory itself. A ".." removes the component before it and
    // has no effect at the root: from \WORK\SUB, ..\..\..\x climbs two levels and ends as C:\X.
    // Letters a to z are raised, while byte 0x84 passes unchanged.
    const ExpandCase cases[] = {
        {"current directory", ".", "C:\\WORK\\SUB"},
        {"parent", "..", "C:\\WORK"},
        {"drive alone", "c:", "C:\\WORK\\SUB\\"},
        {"from the root", "\\TEMP\\", "C:\\TEMP\\"},
        {"other drive with dot-dot", "D:\\X\\..\\Y", "D:\\Y"},
        {"relative name", "notes.txt", "C:\\WORK\\SUB\\NOTES.TXT"},
        {"lower case", "x\\y", "C:\\WORK\\SUB\\X\\Y"},
        {"accented letters left as they are", "\\\x84", "C:\\\x84"},
        {"two levels up", "..\\..", "C:\\"},
        {"above the root stays at the root", "..\\..\\..\\x", "C:\\X"},
        {"dot components", "\\A\\.\\B\\.", "C:\\A\\B"},
        {"trailing backslash after dot-dot", "..\\", "C:\\WORK\\"},
        {"dots that are no component", "...", "C:\\WORK\\SUB\\..."},
        {"other drive relative", "d:foo", "D:\\BAR\\FOO"},
        {"other drive alone", "D:", "D:\\BAR\\"},
        {"drive at its root", "e:", "E:\\"},
        {"drive at its root, relative", "e:x", "E:\\X"},
        {"drive DOS does not know", "f:x", "F:\\X"},
        {"no letter, passed on", "1:x", "1:\\X"},
        {"drive root", "C:\\", "C:\\"},
        {"root dot-dot", "C:\\..", "C:\\"},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = machineWithDirectories();
        EXPECT_EQ(expandOn(m, c.path), c.expansion);
    }
}

TEST(ExpandPath, CurrentDirectoryAtTheRoot) {
    auto m = machineWithDirectories();
    m.currentDirs[3] = "";
    // The root keeps its backslash even for "." and "..", since C: without it would mean the
    // drive's current directory.
    EXPECT_EQ(expandOn(m, "."), "C:\\");
    EXPECT_EQ(expandOn(m, ".."), "C:\\");
}

TEST(ExpandPath, CurrentDriveThatDosCannotReport) {
    auto m = machineWithDirectories();
    m.current = 6;  // G:, neither mapped nor given a directory
    EXPECT_EQ(expandOn(m, "."), "G:\\");
    EXPECT_EQ(expandOn(m, "sub"), "G:\\SUB");
}

TEST(ExpandPath, LongPathIsCut) {
    auto m = machineWithDirectories();
    std::string path = "\\" + std::string(300, 'a');
    std::string expected = "C:\\" + std::string(252, 'A');
    EXPECT_EQ(expandOn(m, path), expected);
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(SplitPath, Examples) {
    // The name is cut to 8 characters and the extension to 4, its dot included. The split is at
    // the first dot after the last backslash, so A.B.C gives A and .B.C. Without a backslash, C:
    // is all directory.
    const SplitCase cases[] = {
        {"C:\\WORK\\LONGFILENAME.HTML", "C:\\WORK\\", "LONGFILE", ".HTM"},
        {"C:\\A.B.C", "C:\\", "A", ".B.C"},
        {"C:\\WORK\\", "C:\\WORK\\", "", ""},
        {"C:\\WORK", "C:\\", "WORK", ""},
        {"C:\\*.*", "C:\\", "*", ".*"},
        {"C:\\WORK\\.TXT", "C:\\WORK\\", "", ".TXT"},
        {"C:\\WORK\\REPORT.", "C:\\WORK\\", "REPORT", "."},
        {"C:", "C:", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        test::ScriptedMachine m;
        PathParts parts;
        test::runBody(m, [&] { parts = splitPath(c.path); });
        EXPECT_EQ(parts.directory.view(), c.directory);
        EXPECT_EQ(parts.name.view(), c.name);
        EXPECT_EQ(parts.extension.view(), c.extension);
    }
}

TEST(SplitPath, LongDirectoryIsKeptWhole) {
    std::string path = "C:\\" + std::string(70, 'D') + "\\FILE.TXT";
    PathParts parts = splitPath(path);
    // The directory runs through its last backslash: 3 + 70 + 1 = 74 characters, far beyond what
    // DOS accepts for a path component.
    EXPECT_EQ(parts.directory.view(), path.substr(0, 74));
    EXPECT_EQ(parts.name.view(), "FILE");
}

TEST(Parameters, CutAtRunsOfControlCharactersAndBlanks) {
    using P = std::vector<std::string>;
    struct Case {
        // A std::string, because one tail contains a zero byte that would end a C string early.
        // Bytes up to 0x20 separate; 0x21 and above, including 0x80 and 0xFF, belong to a
        // parameter, so bytes must compare as unsigned. Quotes do not group words.
        std::string tail;
        P parameters;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" /s  t=12\tc:\\x ", {"/s", "t=12", "c:\\x"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"\x01x\x1F\x20y\x21", {"x", "y!"}},
        {"\"two words\"", {"\"two", "words\""}},
        {"\x80\xFF", {"\x80\xFF"}},
    };
    for (const Case& c : cases) {
        P got;
        for (const Text255& p : splitParameters(c.tail)) got.push_back(p.str());
        EXPECT_EQ(got, c.parameters);
    }
}

TEST(Parameters, ProgramParametersComeFromTheTail) {
    test::ScriptedMachine m;
    m.tail = " /s  X? ";
    std::vector<std::string> got;
    // programParameters takes the tail from the running machine, so it is called inside the body.
    // The parameters keep their case.
    test::runBody(m, [&] {
        for (const Text255& p : programParameters()) got.push_back(p.str());
    });
    EXPECT_EQ(got, (std::vector<std::string>{"/s", "X?"}));
}

}  // namespace
}  // namespace stampel
