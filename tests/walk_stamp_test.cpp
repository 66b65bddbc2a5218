#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "walk/stamp.h"
#include "walk/stamp_request.h"

namespace stampel {
namespace {

struct StampCase {
    const char* name;
    std::uint16_t date;
    std::uint16_t time;
    UnpackedStamp fields;
};

TEST(Stamp, UnpacksAndPacksRawWords) {
    const StampCase cases[] = {
        {"largest year field is 2107", 0xFF9F, 0x0000, {2107, 12, 31, 0, 0, 0}},
        {"2099 has year field 119", (119 << 9) | (1 << 5) | 1, 0x0000, {2099, 1, 1, 0, 0, 0}},
        {"second field 29 is 58 seconds", 0x0021, 29, {1980, 1, 1, 0, 0, 58}},
        {"23:59:58", 0x2B6F, (23 << 11) | (59 << 5) | 29, {2001, 11, 15, 23, 59, 58}},
        {"zero words", 0x0000, 0x0000, {1980, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        UnpackedStamp s = unpackStamp(packedDateTime(c.date, c.time));
        EXPECT_EQ(s.year, c.fields.year) << c.name;
        EXPECT_EQ(s.month, c.fields.month) << c.name;
        EXPECT_EQ(s.day, c.fields.day) << c.name;
        EXPECT_EQ(s.hour, c.fields.hour) << c.name;
        EXPECT_EQ(s.minute, c.fields.minute) << c.name;
        EXPECT_EQ(s.second, c.fields.second) << c.name;
        std::uint32_t packed = packStamp(c.fields);
        EXPECT_EQ(dateWord(packed), c.date) << c.name;
        EXPECT_EQ(timeWord(packed), c.time) << c.name;
    }
}

TEST(Stamp, OddSecondLosesOne) {
    UnpackedStamp s{1998, 11, 3, 9, 5, 59};
    EXPECT_EQ(timeWord(packStamp(s)), (9 << 11) | (5 << 5) | 29);
}

// A year that the 7 bits of the date word cannot hold stops the run instead of wrapping into
// another year (1979 would otherwise be stored as 2107, 2108 as 1980).
TEST(Stamp, YearOutsideTheDateWordIsARunTimeError) {
    struct Case {
        std::uint16_t year;
        int exitCode;
        std::uint16_t date;  // when packed
    } cases[] = {
        {1979, 215, 0}, {1980, 0, (0 << 9) | (5 << 5) | 12},
        {2107, 0, (127 << 9) | (5 << 5) | 12}, {2108, 201, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        test::ScriptedMachine m;
        std::uint32_t packed = 0;
        int code = test::runBody(m, [&] { packed = packStamp(UnpackedStamp{c.year, 5, 12, 9, 30, 0}); });
        EXPECT_EQ(code, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(dateWord(packed), c.date);
        }
    }
}

struct RoundCase {
    std::uint16_t year, month, day;
    std::uint16_t expectedDay;
    const char* line;  // expected standard output
};

TEST(RoundDayDown, LowersDaysTheMonthLacks) {
    const RoundCase cases[] = {
        {1997, 4, 31, 30, "Rounding day down - 31 > 30 days in month 4\r\n"},
        {1996, 2, 29, 29, ""},
        {2000, 2, 29, 29, ""},
        {1997, 2, 29, 28, "Rounding day down - 29 > 28 days in month 2\r\n"},
        {2100, 2, 29, 28, "Rounding day down - 29 > 28 days in month 2\r\n"},
        {1997, 2, 31, 28, "Rounding day down - 31 > 28 days in month 2\r\n"},
        {1997, 6, 0, 0, ""},  // day 0 stays
        {1997, 11, 31, 30, "Rounding day down - 31 > 30 days in month 11\r\n"},
        {1997, 12, 31, 31, ""},
        {1997, 0, 31, 31, ""},   // damaged month numbers count 31 days
        {1997, 13, 31, 31, ""},
    };
    for (const auto& c : cases) {
        test::ScriptedMachine m;
        UnpackedStamp s{c.year, c.month, c.day, 0, 0, 0};
        test::runBody(m, [&] { roundDayDown(s); });
        EXPECT_EQ(s.day, c.expectedDay) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(m.out, c.line) << c.year << "-" << c.month << "-" << c.day;
    }
}

// The stamp a request gives an entry, packed once for a request of every field where nothing can
// come of packing it but the stamp: the same words, the same lines, the same stop, entry by entry.
TEST(StampRequest, GivesEveryEntryWhatItsFieldsPackTo) {
    constexpr std::uint16_t K = keepField;
    constexpr std::uint32_t apr15 = (std::uint32_t{(17u << 9) | (4u << 5) | 15u} << 16) | ((10u << 11) | (20u << 5) | 15u);
    constexpr std::uint32_t feb2 = (std::uint32_t{(20u << 9) | (2u << 5) | 2u} << 16) | ((1u << 11) | (2u << 5) | 3u);
    struct Case {
        const char* name;
        DateSpec request;
        std::uint32_t forApr15, forFeb2;  // the stamps packed for the two old stamps
        std::string out;                  // standard output of both
        int exitCode;
    } cases[] = {
        {"every field", {2001, 2, 3, 4, 5, 6, {}},
         (std::uint32_t{(21u << 9) | (2u << 5) | 3u} << 16) | ((4u << 11) | (5u << 5) | 3u),
         (std::uint32_t{(21u << 9) | (2u << 5) | 3u} << 16) | ((4u << 11) | (5u << 5) | 3u), "", 0},
        {"every field, the 28th", {2001, 2, 28, 0, 0, 0, {}}, std::uint32_t{(21u << 9) | (2u << 5) | 28u} << 16,
         std::uint32_t{(21u << 9) | (2u << 5) | 28u} << 16, "", 0},
        {"every field, a day the month lacks rounds at each entry", {2001, 4, 31, 0, 0, 0, {}},
         std::uint32_t{(21u << 9) | (4u << 5) | 30u} << 16, std::uint32_t{(21u << 9) | (4u << 5) | 30u} << 16,
         "Rounding day down - 31 > 30 days in month 4\r\nRounding day down - 31 > 30 days in month 4\r\n", 0},
        {"every field, a year without a date word stops at the first entry", {2108, 1, 1, 0, 0, 0, {}}, 0, 0, "",
         201},
        {"the time alone", {K, K, K, 12, 0, 0, {}},
         (std::uint32_t{(17u << 9) | (4u << 5) | 15u} << 16) | (12u << 11),
         (std::uint32_t{(20u << 9) | (2u << 5) | 2u} << 16) | (12u << 11), "", 0},
        {"the day alone, past the month's end", {K, K, 30, K, K, K, {}},
         (std::uint32_t{(17u << 9) | (4u << 5) | 30u} << 16) | ((10u << 11) | (20u << 5) | 15u),
         (std::uint32_t{(20u << 9) | (2u << 5) | 29u} << 16) | ((1u << 11) | (2u << 5) | 3u),
         "Rounding day down - 30 > 29 days in month 2\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        std::uint32_t forApr15 = 0;
        std::uint32_t forFeb2 = 0;
        int code = test::runBody(m, [&] {
            const StampRequest request(c.request);
            forApr15 = request.stampFor(apr15);
            forFeb2 = request.stampFor(feb2);
        });
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(m.out, c.out);
        if (c.exitCode != 0) continue;
        EXPECT_EQ(forApr15, c.forApr15);
        EXPECT_EQ(forFeb2, c.forFeb2);
    }
}

}  // namespace
}  // namespace stampel
