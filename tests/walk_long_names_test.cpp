// --long-names: the final name and each path component match an entry by its 8.3 name or by
// its long name, without regard to case, "*" and "?" over the whole long name. The long name
// comes from the slots before the entry, also when they lie in the sector before it; slots
// with a wrong checksum or a broken sequence are ignored. The lines show the 8.3 path. Without
// the option only 8.3 names match, as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/strings.h"
#include "support/driver_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/long_names.h"

namespace stampel {
namespace {

TEST(LongNameMatch, StarAndQuestionMarkGoOverTheWholeName) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"README LONG NAME.TXT", "*LONG*", true},
        {"README LONG NAME.TXT", "README?LONG?NAME.TXT", true},
        {"README LONG NAME.TXT", "README", false},
        {"ARCH-FALLBACK.CONF", "*.CONF", true},
        {"ARCH.CON", "*.CONF", false},
        {"A.TXT.BAK", "*.TXT", false},
        {"A.TXT.BAK", "*.TXT*", true},
        {"AAB", "*AB", true},
        {"XAYB", "*A*B", true},
        {"AC", "A?C", false},
        {"LICENSE", "*.*", true},
        {"README", "README.*", true},
        {"README.MD", "README.*", true},
        {"READMEX", "README.*", false},
        {"MICROSOFT", "MICROSOFT", true},
        {"", "*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matchLongName(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(LongNameMatch, TheNameIsTakenInTheCodePageAndItsUpperCase) {
    std::string why;
    host::CodePage cp850 = *host::CodePage::load(850, why);
    const host::CodePage& cp437 = host::dosCodePage();
    EXPECT_EQ(longNameText(u"Readme long", cp437), "README LONG");
    EXPECT_EQ(longNameText(u"caf\u00E9", cp437), "CAFE");  // DOS's 437 folds é to E
    useUpperCaseTable(upperCaseTableOf(cp850));
    EXPECT_EQ(longNameText(u"caf\u00E9", cp850), "CAF\x90");  // É
    useUpperCaseTable(dosUpperCaseTable());
    EXPECT_EQ(longNameText(u"\u65E5\u672C.txt", cp437), "__.TXT");
    EXPECT_EQ(longNameText(u"\U0001F600x", cp437), "_X");
    EXPECT_EQ(longNameText(u"\xD800x", cp437), "_X");  // a lone surrogate
}

const test::Stamp old = test::packedStamp(1999, 1, 2, 3, 4, 6);

// A floppy whose root holds 14 short entries, then "a long name spanning.txt" with its two
// slots at the end of the first root sector and its short entry at the start of the second;
// a directory "Microsoft" (MICROS~1) with BOOTMGFW.EFI in it; a name whose slot has a wrong
// checksum and one whose slots are out of sequence.
std::vector<std::uint8_t> longNamedFloppy() {
    test::FatImage image(test::floppy144());
    for (int i = 0; i < 14; ++i) {
        image.addFile(test::FatImage::root, "FILLER" + std::to_string(10 + i) + ".DAT", old);
    }
    std::size_t spanning = image.addLongNamed(test::FatImage::root, "a long name spanning.txt", "ALONGN~1.TXT", old);
    EXPECT_EQ(spanning % 512, 0u) << "the short entry starts the second root sector";
    image.addLongNameSlots(test::FatImage::root, "Microsoft", "MICROS~1");
    test::FatImage::DirId microsoft = image.addDirectory(test::FatImage::root, "MICROS~1", old);
    image.addFile(microsoft, "BOOTMGFW.EFI", old);
    std::size_t badSum = image.addLongNamed(test::FatImage::root, "bad checksum.txt", "XQ~1.TXT", old);
    image.bytes()[badSum - 32 + 13] ^= 0x01;
    // "broken sequence of three slots.txt": the middle slot numbered 3 instead of 2.
    std::size_t broken = image.addLongNamed(test::FatImage::root, "broken sequence of three slots.txt", "XR~1.TXT", old);
    image.bytes()[broken - 64] = 0x03;
    return image.bytes();
}

// The paths of the entry lines, up to the padding.
std::vector<std::string> entryPaths(const std::string& out) {
    std::vector<std::string> paths;
    std::size_t at = 0;
    while ((at = out.find("C:\\", at)) != std::string::npos) {
        std::size_t end = out.find("  ", at);
        paths.push_back(out.substr(at, end - at));
        at = out.find("\r\n", at);
    }
    return paths;
}

TEST(LongNames, ComponentsAndNamesMatchByTheLongNameOnlyWithTheOption) {
    const std::vector<std::uint8_t> image = longNamedFloppy();
    struct Case {
        const char* name;
        std::string target;
        bool longNames;
        std::vector<std::string> paths;
        int exitCode = 0;  // 1: a directory of the path is not found
    };
    const std::vector<std::string> inMicrosoft = {"C:\\MICROS~1\\.", "C:\\MICROS~1\\..", "C:\\MICROS~1\\BOOTMGFW.EFI"};
    const Case cases[] = {
        {"slots in the sector before the entry", "C:\\a?long*", true, {"C:\\ALONGN~1.TXT"}},
        {"the same without the option", "C:\\a?long*", false, {}},
        {"blanks as question marks, any case", "C:\\A?LONG?Name?SPANNING.TXT", true, {"C:\\ALONGN~1.TXT"}},
        {"a directory by its long name", "C:\\microsoft\\*.*", true, inMicrosoft},
        {"the same without the option", "C:\\microsoft\\*.*", false, {}, 1},
        {"the 8.3 alias still", "C:\\MICROS~1\\*.EFI", true, {"C:\\MICROS~1\\BOOTMGFW.EFI"}},
        {"a wildcard component", "C:\\micro*\\boot*", true, {"C:\\MICROS~1\\BOOTMGFW.EFI"}},
        {"a slot with a wrong checksum is ignored", "C:\\bad*", true, {}},
        {"a broken sequence is ignored", "C:\\broken*", true, {}},
        {"those entries still go by their short names", "C:\\X?~1.*", true, {"C:\\XQ~1.TXT", "C:\\XR~1.TXT"}},
        {"an entry without slots by its dotted short name", "C:\\filler1?.*", true,
         {"C:\\FILLER10.DAT", "C:\\FILLER11.DAT", "C:\\FILLER12.DAT", "C:\\FILLER13.DAT", "C:\\FILLER14.DAT",
          "C:\\FILLER15.DAT", "C:\\FILLER16.DAT", "C:\\FILLER17.DAT", "C:\\FILLER18.DAT", "C:\\FILLER19.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        m.mapDrive('C', image);
        m.tail = "/n t=12:00 " + c.target;
        HostRequests requests;
        requests.names.longNames = c.longNames;
        ASSERT_EQ(test::runStampel(m, requests), c.exitCode) << m.con;
        EXPECT_EQ(entryPaths(m.out), c.paths) << m.out;
    }
}

}  // namespace
}  // namespace stampel
