#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/country.h"
#include "host/host_clock.h"

namespace stampel::host {
namespace {

std::string show(const DosDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", t.date.year, t.date.month,
                  t.date.day, t.time.hour, t.time.minute, t.time.second, t.time.hundredths);
    return text;
}

DosDateTime moment(const char* text) {
    DosDateTime t;
    std::string error;
    EXPECT_TRUE(parseNowOption(text, t, error)) << error;
    return t;
}

TEST(HostClock, NowTakesTheIso8601FormAndSecondsInUtc) {
    const std::pair<const char*, const char*> cases[] = {
        {"1998-11-03 09:05:07", "1998-11-03 09:05:07.00"},
        {"1998-11-03T09:05:07", "1998-11-03 09:05:07.00"},
        {"@1700000000", "2023-11-14 22:13:20.00"},
        {"@951782400", "2000-02-29 00:00:00.00"},
        {"@315532800", "1980-01-01 00:00:00.00"},
        {"@0004354819198", "2107-12-31 23:59:58.00"},
    };
    for (const auto& [given, shown] : cases) EXPECT_EQ(show(moment(given)), shown) << given;
}

TEST(HostClock, NowOptionAndSourceDateEpoch) {
    struct Case {
        const char* name;
        std::optional<DosDateTime> now;
        const char* epoch;  // nullptr: not set
        bool ok;
        std::string shows;  // empty: the host clock
    };
    const std::vector<Case> cases = {
        {"neither: host clock", std::nullopt, nullptr, true, ""},
        {"--now", moment("1998-11-03 09:05:07"), nullptr, true, "1998-11-03 09:05:07.00"},
        {"--now wins over the epoch", moment("1998-11-03 09:05:07"), "0", true, "1998-11-03 09:05:07.00"},
        {"--now wins over a bad epoch", moment("1998-11-03 09:05:07"), "soon", true, "1998-11-03 09:05:07.00"},
        {"epoch read as UTC", std::nullopt, "1700000000", true, "2023-11-14 22:13:20.00"},
        {"epoch in a leap year", std::nullopt, "951782400", true, "2000-02-29 00:00:00.00"},
        {"first DOS moment", std::nullopt, "315532800", true, "1980-01-01 00:00:00.00"},
        {"before 1980 is clamped", std::nullopt, "315532799", true, "1980-01-01 00:00:00.00"},
        {"epoch 0 is clamped", std::nullopt, "0", true, "1980-01-01 00:00:00.00"},
        {"leading zeros", std::nullopt, "000315532800", true, "1980-01-01 00:00:00.00"},
        {"last FAT stamp", std::nullopt, "4354819198", true, "2107-12-31 23:59:58.00"},
        {"one second later is refused", std::nullopt, "4354819199", false, ""},
        {"far later is refused", std::nullopt, "99999999999999999999999999", false, ""},
        {"negative is refused", std::nullopt, "-1", false, ""},
        {"plus sign is refused", std::nullopt, "+1", false, ""},
        {"fraction is refused", std::nullopt, "1700000000.5", false, ""},
        {"blank is refused", std::nullopt, " 1700000000", false, ""},
        {"empty is refused", std::nullopt, "", false, ""},
        {"hex is refused", std::nullopt, "0x10", false, ""},
    };
    for (const Case& c : cases) {
        std::optional<DosDateTime> fixed;
        std::string error;
        bool ok = chooseClock(c.now, c.epoch, fixed, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find("SOURCE_DATE_EPOCH"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_EQ(fixed.has_value(), !c.shows.empty()) << c.name;
        if (fixed) {
            EXPECT_EQ(show(*fixed), c.shows) << c.name;
        }
    }
}

TEST(HostClock, LocalTimeLiesInTheDosRange) {
    DosDateTime t = hostLocalTime();
    EXPECT_GE(t.date.year, 1980);
    EXPECT_LE(t.date.year, 2107);
    EXPECT_LE(t.time.second, 59);
    EXPECT_EQ(t.time.hundredths, 0);
}

TEST(HostCountry, DateFormatFromTheLocalePattern) {
    struct Case {
        const char* pattern;
        std::uint16_t format;
    };
    const std::vector<Case> cases = {
        {"%m/%d/%y", dateformat::mdy},  // C, en_US
        {"%D", dateformat::mdy},
        {"%d/%m/%Y", dateformat::dmy},  // en_GB
        {"%d.%m.%Y", dateformat::dmy},  // de_DE
        {"%e-%b-%Y", dateformat::dmy},
        {"%Y-%m-%d", dateformat::ymd},  // sv_SE
        {"%F", dateformat::ymd},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", dateformat::ymd},  // ja_JP
        {"%Ey%m%d", dateformat::ymd},
        {"%y/%d/%m", dateformat::ymd},
        {"%A", dateformat::mdy},
        {"", dateformat::mdy},
        {"%%d %m %y", dateformat::mdy},
    };
    for (const Case& c : cases) EXPECT_EQ(dateFormatFromPattern(c.pattern), c.format) << c.pattern;
}

TEST(HostCountry, CLocaleIsMonthDayYear) {
    const char* saved = std::getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(localeDateFormat(), dateformat::mdy);
    if (saved) ::setenv("LC_ALL", keep.c_str(), 1); else ::unsetenv("LC_ALL");
}

TEST(HostCountry, DateFormatOptionAndRecord) {
    EXPECT_EQ(parseDateFormatOption("mdy"), 0);
    EXPECT_EQ(parseDateFormatOption("DMY"), 1);
    EXPECT_EQ(parseDateFormatOption("Ymd"), 2);
    EXPECT_FALSE(parseDateFormatOption("dym"));
    EXPECT_FALSE(parseDateFormatOption(""));
    std::array<std::uint8_t, 44> record{};
    record.fill(0xEE);
    fillCountryInfo(record, 2);
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(record[1], 0);
}

}  // namespace
}  // namespace stampel::host
