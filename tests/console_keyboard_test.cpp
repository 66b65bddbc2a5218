#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"

namespace stampel {
namespace {

TEST(WaitKey, GivesCharacterOrScanCode) {
    struct Case {
        const char* name;
        KeyPress bios;
        KeyPress expected;
    };
    const Case cases[] = {
        {"ordinary key drops its scan code", {'y', 0x15}, {'y', 0}},
        {"Enter", {13, 0x1C}, {13, 0}},
        {"Esc", {27, 0x01}, {27, 0}},
        {"Ctrl+C", {3, 0x2E}, {3, 0}},
        {"End", {0, 0x4F}, {0, 0x4F}},
        {"F1", {0, 0x3B}, {0, 0x3B}},
        {"Ctrl+Break", {0, 0}, {3, 0}},
    };
    for (const auto& c : cases) {
        test::ScriptedMachine m;
        m.keys.push_back(c.bios);
        KeyPress got;
        test::runBody(m, [&] { got = waitKey(); });
        EXPECT_EQ(got.character, c.expected.character) << c.name;
        EXPECT_EQ(got.scanCode, c.expected.scanCode) << c.name;
    }
}

TEST(ScreenColumns, ReadOnceAtStartOfEachRun) {
    test::ScriptedMachine m40;
    m40.columns = 40;
    std::uint8_t seen = 0;
    test::runBody(m40, [&] {
        initConsoleServices();
        m40.columns = 132;  // a later mode change is not noticed
        seen = screenColumns();
    });
    EXPECT_EQ(seen, 40);
    test::ScriptedMachine m80;
    test::runBody(m80, [&] {
        initConsoleServices();
        seen = screenColumns();
    });
    EXPECT_EQ(seen, 80);
}

}  // namespace
}  // namespace stampel
