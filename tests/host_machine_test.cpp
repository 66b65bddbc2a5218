#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "host/host_machine.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

// A pipe whose read end gives whatever has arrived so far without waiting.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
        ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
    }
    std::string take() {
        std::string out;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(readEnd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
        return out;
    }
};

HostSetup noTerminal(int out, int con) {
    HostSetup s;
    s.terminalPath = "/nonexistent/tty";
    s.outputFd = out;
    s.consoleFd = con;
    return s;
}

TEST(HostMachine, StandardOutputWaitsUntilAKeyReadTheConsoleOrTheEnd) {
    Pipe screen;  // both channels on one screen, as on a terminal
    DriveTable drives;
    HostMachine m(noTerminal(screen.writeEnd, screen.writeEnd), drives);
    m.writeStandardOutput("entry 1");
    m.writeStandardOutput("\r\n");
    EXPECT_EQ(screen.take(), "");
    m.readKey();
    EXPECT_EQ(screen.take(), "entry 1\n");
    m.writeStandardOutput("entry 2");
    m.writeStandardOutput("\r\n");
    m.writeConsole("Aborting");
    m.writeConsole("\r\n");
    EXPECT_EQ(screen.take(), "entry 2\nAborting\n");
    m.writeStandardOutput("last");
    m.writeStandardOutput("\r\n");
    m.programEnd(0, {});
    EXPECT_EQ(screen.take(), "last\n");
    EXPECT_EQ(m.finalExitCode(), 0);
}

TEST(HostMachine, ManyLinesGoOutInFewWrites) {
    Pipe out;
    DriveTable drives;
    HostMachine m(noTerminal(out.writeEnd, out.writeEnd), drives);
    std::string all;
    for (int i = 0; i < 2000; ++i) {
        m.writeStandardOutput("C:\\WORK\\FILE.TXT");
        m.writeStandardOutput("\r\n");
        all += "C:\\WORK\\FILE.TXT\n";
        if (i == 1000) {
            EXPECT_EQ(out.take(), "") << "written before a block was full";
        }
    }
    m.programEnd(0, {});
    EXPECT_EQ(out.take(), all);
}

TEST(HostMachine, WithoutATerminal) {
    Pipe out;
    DriveTable drives;
    HostMachine m(noTerminal(out.writeEnd, out.writeEnd), drives);
    EXPECT_EQ(m.videoColumns(), 80);
    EXPECT_EQ(m.lastTextRow(), 100);
    for (int i = 0; i < 3; ++i) {
        KeyPress k = m.readKey();
        EXPECT_EQ(k.character, 0);  // Ctrl+Break, which waitKey turns into 3
        EXPECT_EQ(k.scanCode, 0);
    }
}

TEST(HostMachine, VersionClockCountryAndTail) {
    Pipe out;
    DriveTable drives;
    HostSetup s = noTerminal(out.writeEnd, out.writeEnd);
    s.dosMajor = 6;
    s.dosMinor = 22;
    s.commandTail = "/s t=12";
    s.programPath = "./stampel";
    s.dateFormat = 2;
    s.fixedClock = DosDateTime{{2001, 2, 3}, {4, 5, 6, 0}};
    HostMachine m(s, drives);
    EXPECT_EQ(m.dosVersion(), 0x1606);
    EXPECT_EQ(m.commandTail(), "/s t=12");
    EXPECT_EQ(m.programPath(), "./stampel");
    DosDate d = m.date();
    DosTime t = m.time();
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(t.hour, 4);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 6);
    EXPECT_EQ(t.hundredths, 0);
    std::array<std::uint8_t, 44> record{};
    ASSERT_TRUE(m.countryInfo(record));
    EXPECT_EQ(record[0] | (record[1] << 8), 2);
}

TEST(HostMachine, UnmappedDrivesAreRefusedWithHowToMapOne) {
    Pipe out, con;
    DriveTable drives;
    HostMachine m(noTerminal(out.writeEnd, con.writeEnd), drives);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{3}), nullptr);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{3}), nullptr);
    EXPECT_EQ(con.take(),
              "stampel: no image is mapped to any drive; map one to C: with --drive C=IMAGE "
              "(stampel --help shows how)\n");
    std::string directory;
    EXPECT_FALSE(m.currentDirectory(DriveNumber{3}, directory));
    FindResult r = m.findFirst("C:\\REF.TXT", 0x3F);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.dosError, 3);
}

TEST(HostMachine, AnUnmappedLetterBesideMappedOnes) {
    Pipe out, con;
    DriveTable drives;
    drives.map('A', DriveSpec{"/nonexistent/floppy.img"});
    HostSetup s = noTerminal(out.writeEnd, con.writeEnd);
    s.currentDrive0 = 0;
    HostMachine m(s, drives);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{17}), nullptr);
    EXPECT_EQ(con.take(), "stampel: no image is mapped to drive Q: (use --drive Q=IMAGE)\n");
    FindResult r = m.findFirst("q:x.txt", 0x3F);
    EXPECT_EQ(r.dosError, 3);
    EXPECT_EQ(con.take(), "") << "said once per drive";
    // A mapped drive whose image cannot be used: the table's reason, once.
    EXPECT_EQ(m.findFirst("A:\\REF.TXT", 0x3F).dosError, 3);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{1}), nullptr);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{0}), nullptr);  // 0: the current drive, A:
    std::string line = con.take();
    EXPECT_EQ(line.substr(0, 9), "stampel: ");
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

TEST(HostMachine, CurrentDirectories) {
    Pipe out;
    DriveTable drives;
    drives.map('C', DriveSpec{"c.img"});
    drives.map('D', DriveSpec{"d.img"});
    HostSetup s = noTerminal(out.writeEnd, out.writeEnd);
    s.currentDrive0 = 3;
    s.currentDirectories[3] = {"WORK", "SUB"};
    HostMachine m(s, drives);
    EXPECT_EQ(m.currentDrive(), DriveIndex{3});
    std::string path = "junk";
    ASSERT_TRUE(m.currentDirectory(DriveNumber{4}, path));
    EXPECT_EQ(path, "WORK\\SUB");
    ASSERT_TRUE(m.currentDirectory(DriveNumber{0}, path));
    EXPECT_EQ(path, "WORK\\SUB");
    ASSERT_TRUE(m.currentDirectory(DriveNumber{3}, path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(m.currentDirectory(DriveNumber{5}, path));
}

TEST(HostMachine, AFailedOutputMakesASuccessExitCode3) {
    auto run = [](int code) {
        Pipe out, con;
        ::close(out.readEnd);
        out.readEnd = -1;
        DriveTable drives;
        HostMachine m(noTerminal(out.writeEnd, con.writeEnd), drives);
        m.writeStandardOutput("lost");
        m.writeStandardOutput("\r\n");
        m.programEnd(code, {});
        EXPECT_EQ(con.take(), "stampel: cannot write standard output: Broken pipe\n");
        return m.finalExitCode();
    };
    EXPECT_EQ(run(0), 3);
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(run(2), 2);
    EXPECT_EQ(run(201), 201);
}

TEST(HostMachine, HeapFiguresAreConsistent) {
    Pipe out;
    DriveTable drives;
    HostMachine m(noTerminal(out.writeEnd, out.writeEnd), drives);
    HeapFigures h = m.heapFigures();
    EXPECT_LE(h.maxAvail, h.memAvail);
}

TEST(DosPath, FindPathsResolveAgainstTheDrivesCurrentDirectory) {
    const std::map<std::uint8_t, DirectoryPath> current = {{2, {"WORK", "SUB"}}, {0, {"GAMES"}}};
    struct Case {
        const char* path;
        bool ok;
        std::uint8_t drive0;
        DirectoryPath directories;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"ref.txt", true, 2, {"WORK", "SUB"}, "REF.TXT"},
        {"C:ref.txt", true, 2, {"WORK", "SUB"}, "REF.TXT"},
        {"\\ref.txt", true, 2, {}, "REF.TXT"},
        {"c:\\docs\\ref.txt", true, 2, {"DOCS"}, "REF.TXT"},
        {"..\\ref.txt", true, 2, {"WORK"}, "REF.TXT"},
        {"..\\..\\ref.txt", true, 2, {}, "REF.TXT"},
        {"..\\..\\..\\ref.txt", false, 2, {}, ""},
        {".\\new\\..\\*.*", true, 2, {"WORK", "SUB"}, "*.*"},
        {"a:save.dat", true, 0, {"GAMES"}, "SAVE.DAT"},
        {"A:\\", true, 0, {}, ""},
        {"d:x", true, 3, {}, "X"},
        {"C:/docs/ref.txt", true, 2, {"DOCS"}, "REF.TXT"},
        {"\\docs\\\\ref.txt", true, 2, {"DOCS"}, "REF.TXT"},
        {"sub\\..", true, 2, {"WORK", "SUB", "SUB"}, ".."},
        {"\x82t\x82.txt", true, 2, {"WORK", "SUB"}, "ETE.TXT"},
    };
    for (const Case& c : cases) {
        FindTarget t;
        bool ok = resolveFindPath(c.path, 2, current, t);
        EXPECT_EQ(ok, c.ok) << c.path;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(t.drive0, c.drive0) << c.path;
        EXPECT_EQ(t.directories, c.directories) << c.path;
        EXPECT_EQ(t.pattern, c.pattern) << c.path;
    }
}

}  // namespace
}  // namespace stampel::host

namespace stampel::host {
namespace {

// Find first through the machine on a real image: the current directory of --cd, drive
// letters and dots are resolved before the drive table searches.
TEST(HostMachineImage, FindFirstResolvesAgainstTheCurrentDirectory) {
    test::FatImage img(test::floppy144());
    test::Stamp rootStamp = test::packedStamp(1990, 1, 2, 3, 4, 6);
    test::Stamp workStamp = test::packedStamp(1998, 5, 12, 9, 30, 0);
    test::Stamp subStamp = test::packedStamp(2001, 7, 8, 10, 11, 12);
    img.addFile(test::FatImage::root, "REF.TXT", rootStamp);
    test::FatImage::DirId work = img.addDirectory(test::FatImage::root, "WORK", rootStamp);
    img.addFile(work, "REF.TXT", workStamp);
    test::FatImage::DirId sub = img.addDirectory(work, "SUB", rootStamp);
    img.addFile(sub, "REF.TXT", subStamp);
    test::TempDir dir;
    test::writeFile(dir.file("a.img"), img.bytes());

    Pipe out, con;
    DriveTable drives;
    drives.map('A', DriveSpec{dir.file("a.img")});
    HostSetup s = noTerminal(out.writeEnd, con.writeEnd);
    s.currentDrive0 = 0;
    s.currentDirectories[0] = {"WORK"};
    HostMachine m(s, drives);

    struct Case {
        const char* path;
        test::Stamp stamp;
    };
    for (const Case& c : std::vector<Case>{{"ref.txt", workStamp},
                                           {"A:ref.txt", workStamp},
                                           {"sub\\ref.txt", subStamp},
                                           {"A:\\REF.TXT", rootStamp},
                                           {"..\\ref.txt", rootStamp},
                                           {".\\SUB\\..\\ref.*", workStamp},
                                           {"\\work\\sub\\r*.txt", subStamp}}) {
        FindResult r = m.findFirst(c.path, 0x3F);
        EXPECT_TRUE(r.found) << c.path << ": error " << r.dosError;
        EXPECT_EQ(r.time, c.stamp.time) << c.path;
        EXPECT_EQ(r.date, c.stamp.date) << c.path;
    }
    EXPECT_EQ(m.findFirst("nothere.txt", 0x3F).dosError, 18);
    EXPECT_EQ(m.findFirst("nodir\\ref.txt", 0x3F).dosError, 3);
    EXPECT_EQ(m.findFirst("..\\..\\ref.txt", 0x3F).dosError, 3);
    // Wildcards name entries only in the last component; a directory is named exactly.
    for (const char* path : {"\\w*\\ref.txt", "\\WOR?\\SUB\\REF.TXT", "*\\ref.txt", "A:\\WORK\\S*\\*.*"}) {
        EXPECT_EQ(m.findFirst(path, 0x3F).dosError, 3) << path;
    }
    m.programEnd(0, {});
    EXPECT_EQ(m.finalExitCode(), 0);
    EXPECT_EQ(con.take(), "");
}

}  // namespace
}  // namespace stampel::host

namespace stampel::host {
namespace {

TEST(HostMachineImage, HostLinesKeepTheImageNameAsGiven) {
    Pipe out, con;
    DriveTable drives;
    drives.map('A', DriveSpec{"/nonexistent/j\xC3\xB6rg\x1B[31m.img"});
    HostSetup s = noTerminal(out.writeEnd, con.writeEnd);
    s.currentDrive0 = 0;
    HostMachine m(s, drives);
    EXPECT_EQ(m.driveParameterBlock(DriveNumber{1}), nullptr);
    std::string line = con.take();
    EXPECT_NE(line.find("j\xC3\xB6rg?[31m.img"), std::string::npos) << line;
}

}  // namespace
}  // namespace stampel::host
