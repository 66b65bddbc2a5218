/*
 * Runs changeEntry on single 32-byte directory entries in memory and checks the printed text, the
 * stamp left in the buffer, the changed flag and the settings. Each table row gives an entry, a
 * date request, flags and queued key presses, and is played on a fresh ScriptedMachine inside
 * test::runBody. The settings are shared by the whole process, so a test assigns them before the
 * call and restores the defaults at its end. A second test passes a changed flag that is already
 * true.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/le.h"
#include "fat/entry.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/change_engine.h"

namespace stampel {
namespace {

using test::packedStamp;
using test::Stamp;

// The bytes that changeEntry must leave alone get non-zero filler (12 to 21 hold 0xAC to 0xB5,
// then come cluster and size), so a stray write shows up when the test compares the entry with its
// copy.
std::array<std::uint8_t, 32> makeEntry(std::string_view dotted, std::uint8_t attributes, Stamp stamp) {
    std::array<std::uint8_t, 32> e{};
    std::string n = test::entryName(dotted);
    std::copy(n.begin(), n.end(), e.begin());
    e[fat::entry::attribute] = attributes;
    for (std::size_t i = 12; i < 22; ++i) e[i] = static_cast<std::uint8_t>(0xA0 + i);  // reserved bytes
    store16(e, fat::entry::time, stamp.time);
    store16(e, fat::entry::date, stamp.date);
    store16(e, fat::entry::firstCluster, 0x1234);
    store32(e, fat::entry::fileSize, 0xCAFEBABE);
    return e;
}

DateSpec request(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h, std::uint16_t mi,
              std::uint16_t s) {
    return DateSpec{y, mo, d, h, mi, s, {}};
}
// A field given as K keeps what the entry stores: request(K, K, K, 12, 0, 0) turns 1997-04-15
// 10:20:30 into 1997-04-15 12:00:00.
constexpr std::uint16_t K = keepField;

// The rows in cases() fill these members by position, so adding or moving one means changing the
// rows too. List exactly the keys the engine will read, as the test compares the number read with
// the size of keys.
struct EngineCase {
    const char* name;
    const char* entryName;
    std::uint8_t attributes;
    Stamp before;
    DateSpec request;
    Settings flags;
    std::vector<KeyPress> keys;
    std::string out;     // standard output, byte for byte
    Stamp after;
    bool changed;
    std::uint8_t exitRequested;
    // confirmEach after the call. It equals the starting value except after the answer A, which
    // turns confirmation off for the entries that follow.
    std::uint8_t confirmAfter;
};

const Settings plain{};
Settings confirming() {
    Settings s;
    s.confirmEach = true;
    return s;
}
// With writes off, Yes still changes the stamp in the buffer and sets the changed flag, but Esc
// prints no text about writing previous changes.
Settings confirmingPreview() {
    Settings s = confirming();
    s.writesEnabled = false;
    return s;
}
Settings directoriesOnly() {
    Settings s;
    s.includeFiles = false;
    return s;
}

// Expected lines are this path plus the name padded to 14 columns: A.TXT is followed by nine
// blanks, ABCDEFGH.TXT by two.
const std::string P = "C:\\WORK\\";
const std::string prompt = "Change? Yes,No,All,Exit: ";
const Stamp apr15 = packedStamp(1997, 4, 15, 10, 20, 30);
const Stamp apr15noon = packedStamp(1997, 4, 15, 12, 0, 0);

// Stamps are compared as stored, with seconds halved: 59 / 2 = 29 reads back as 58, so an entry
// already at 58 is unchanged. A day past the month's end is cut before that comparison, even a
// stored one when nothing is requested: 30 February 1997 becomes 28 and counts as a change, while
// day 31 asked of an entry at 30 April comes back to 30 and does not.
std::vector<EngineCase> cases() {
    // A key counts by its character, the first number of the pair, not by its scan code: {0, 'Y'}
    // is no answer, yet {0, 0} is Ctrl+Break and requests the exit. An unknown key leaves the
    // entry alone and does not repeat the prompt. Among attributes, all four low bits set mark a
    // long-name entry, so 0x3F is skipped like 0x0F, while 0x08 alone is handled.
    return {
        {"changed without confirmation", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), plain, {},
         P + "REPORT.DOC    \r\n", apr15noon, true, 0, 0},
        {"no change", "REPORT.DOC", 0x20, apr15noon, request(K, K, K, 12, 0, 0), plain, {},
         P + "REPORT.DOC    No change\r\n", apr15noon, false, 0, 0},
        {"day 31 in April rounds before the line", "REPORT.DOC", 0x20, apr15, request(K, K, 31, K, K, K), plain,
         {}, "Rounding day down - 31 > 30 days in month 4\r\n" + P + "REPORT.DOC    \r\n",
         packedStamp(1997, 4, 30, 10, 20, 30), true, 0, 0},
        {"rounded back to the same day is no change", "A.TXT", 0x20, packedStamp(1997, 4, 30, 1, 2, 4),
         request(K, K, 31, K, K, K), plain, {},
         "Rounding day down - 31 > 30 days in month 4\r\n" + P + "A.TXT         No change\r\n",
         packedStamp(1997, 4, 30, 1, 2, 4), false, 0, 0},
        {"stored impossible day is rounded too", "A.TXT", 0x20, Stamp{0, (17 << 9) | (2 << 5) | 30},
         request(K, K, K, K, K, K), plain, {},
         "Rounding day down - 30 > 28 days in month 2\r\n" + P + "A.TXT         \r\n",
         Stamp{0, (17 << 9) | (2 << 5) | 28}, true, 0, 0},
        {"59 seconds stored as 58 is no change", "A.TXT", 0x20, packedStamp(1998, 1, 1, 1, 1, 58),
         request(K, K, K, K, K, 59), plain, {}, P + "A.TXT         No change\r\n",
         packedStamp(1998, 1, 1, 1, 1, 58), false, 0, 0},
        {"every field", "A.TXT", 0x20, apr15, request(2099, 12, 31, 23, 59, 59), plain, {},
         P + "A.TXT         \r\n", Stamp{(23 << 11) | (59 << 5) | 29, (119 << 9) | (12 << 5) | 31}, true, 0,
         0},
        {"twelve-character name gets two blanks", "ABCDEFGH.TXT", 0x20, apr15noon, request(K, K, K, 12, 0, 0),
         plain, {}, P + "ABCDEFGH.TXT  No change\r\n", apr15noon, false, 0, 0},
        {"long-name entry untouched and silent", "LONGNAME.TXT", 0x0F, apr15, request(K, K, K, 12, 0, 0), plain,
         {}, "", apr15, false, 0, 0},
        {"long-name entry with more bits is still one", "LONGNAME.TXT", 0x3F, apr15, request(K, K, K, 12, 0, 0),
         plain, {}, "", apr15, false, 0, 0},
        {"file skipped when only directories", "A.TXT", 0x20, apr15, request(K, K, K, 12, 0, 0),
         directoriesOnly(), {}, "", apr15, false, 0, 0},
        {"directory handled when only directories", "SUB", 0x10, apr15, request(K, K, K, 12, 0, 0),
         directoriesOnly(), {}, P + "SUB           \r\n", apr15noon, true, 0, 0},
        {"volume label changed like a file", "MYDISK", 0x08, apr15, request(K, K, K, 12, 0, 0), plain, {},
         P + "MYDISK        \r\n", apr15noon, true, 0, 0},
        {"answer y", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'y', 0x15}},
         P + "REPORT.DOC    " + prompt + "Yes\r\n", apr15noon, true, 0, 1},
        {"answer Y", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'Y', 0x15}},
         P + "REPORT.DOC    " + prompt + "Yes\r\n", apr15noon, true, 0, 1},
        {"answer n", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'n', 0x31}},
         P + "REPORT.DOC    " + prompt + "No\r\n", apr15, false, 0, 1},
        {"answer a", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'a', 0x1E}},
         P + "REPORT.DOC    " + prompt + "Changing all remaining files\r\n", apr15noon, true, 0, 0},
        {"answer e", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'e', 0x12}},
         P + "REPORT.DOC    " + prompt + "Writing previous changes and exiting\r\n", apr15, false, 1, 1},
        {"answer X", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{'X', 0x2D}},
         P + "REPORT.DOC    " + prompt + "Writing previous changes and exiting\r\n", apr15, false, 1, 1},
        {"answer Esc", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{27, 0x01}},
         P + "REPORT.DOC    " + prompt + "Writing previous changes and exiting\r\n", apr15, false, 1, 1},
        {"answer Ctrl+C", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{3, 0x2E}},
         P + "REPORT.DOC    " + prompt + "Writing previous changes and exiting\r\n", apr15, false, 1, 1},
        {"answer Ctrl+Break", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(), {{0, 0}},
         P + "REPORT.DOC    " + prompt + "Writing previous changes and exiting\r\n", apr15, false, 1, 1},
        {"answer Esc in preview mode", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirmingPreview(),
         {{27, 0x01}}, P + "REPORT.DOC    " + prompt, apr15, false, 1, 1},
        {"answer y in preview mode still changes the buffer", "REPORT.DOC", 0x20, apr15,
         request(K, K, K, 12, 0, 0), confirmingPreview(), {{'y', 0x15}},
         P + "REPORT.DOC    " + prompt + "Yes\r\n", apr15noon, true, 0, 1},
        {"other key: nothing, line not ended", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0),
         confirming(), {{'q', 0x10}}, P + "REPORT.DOC    " + prompt, apr15, false, 0, 1},
        {"extended key with the scan code of Y is no answer", "REPORT.DOC", 0x20, apr15,
         request(K, K, K, 12, 0, 0), confirming(), {{0, 'Y'}}, P + "REPORT.DOC    " + prompt, apr15, false, 0,
         1},
        {"End key is no answer", "REPORT.DOC", 0x20, apr15, request(K, K, K, 12, 0, 0), confirming(),
         {{0, 0x4F}}, P + "REPORT.DOC    " + prompt, apr15, false, 0, 1},
        {"rounding line comes before a refused prompt", "REPORT.DOC", 0x20, apr15, request(K, K, 31, K, K, K),
         confirming(), {{'n', 0}},
         "Rounding day down - 31 > 30 days in month 4\r\n" + P + "REPORT.DOC    " + prompt + "No\r\n",
         apr15, false, 0, 1},
        {"no change asks nothing", "REPORT.DOC", 0x20, apr15noon, request(K, K, K, 12, 0, 0), confirming(),
         {}, P + "REPORT.DOC    No change\r\n", apr15noon, false, 0, 1},
    };
}

TEST(ChangeEngine, LinesAnswersAndStamps) {
    for (const EngineCase& c : cases()) {
        test::ScriptedMachine m;
        for (KeyPress k : c.keys) m.keys.push_back(k);
        auto entry = makeEntry(c.entryName, c.attributes, c.before);
        auto original = entry;
        bool changed = false;
        test::runBody(m, [&] {
            settings() = c.flags;
            EntryLine line(P);
            // DirEntry works on a view of the array, so the new stamp lands in entry itself, where
            // the checks below read it.
            changeEntry(DirEntry(std::span<std::uint8_t, 32>(entry)), StampRequest(c.request), changed, line);
        });
        EXPECT_EQ(m.out, c.out) << c.name;
        EXPECT_EQ(m.con, "") << c.name;
        EXPECT_EQ(load16(entry, fat::entry::time), c.after.time) << c.name;
        EXPECT_EQ(load16(entry, fat::entry::date), c.after.date) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(settings().exitRequested, c.exitRequested) << c.name;
        EXPECT_EQ(settings().confirmEach, c.confirmAfter) << c.name;
        // A row without keys must read none, which catches a prompt for an entry that is skipped
        // or has no change.
        EXPECT_EQ(m.keysRead, static_cast<int>(c.keys.size())) << c.name;
        for (std::size_t i = 0; i < 32; ++i) {
            // Bytes 22 to 25 are the time and date words, checked above; the other 28 must be as
            // they were.
            if (i >= 22 && i < 26) continue;
            EXPECT_EQ(entry[i], original[i]) << c.name << " byte " << i;
        }
    }
    // The settings outlive this test, so a confirmEach or exitRequested left by the last row would
    // reach the next one.
    settings() = Settings{};
}

// One flag can serve many entries of a sector. Refusing this entry must leave a true flag alone,
// since setting it to false would lose the note that an earlier entry was changed.
TEST(ChangeEngine, NeverClearsTheSectorFlag) {
    test::ScriptedMachine m;
    m.keys.push_back({'n', 0});
    auto entry = makeEntry("A.TXT", 0x20, apr15);
    bool changed = true;
    test::runBody(m, [&] {
        settings() = confirming();
        const DateSpec noon = request(K, K, K, 12, 0, 0);
        EntryLine line(P);
        changeEntry(DirEntry(std::span<std::uint8_t, 32>(entry)), StampRequest(noon), changed, line);
    });
    EXPECT_TRUE(changed);
    settings() = Settings{};
}

}  // namespace
}  // namespace stampel
