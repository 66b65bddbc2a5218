#pragma once
// The packed date and time words of a directory entry:
//   date: bits 15-9 years since 1980, 8-5 month, 4-0 day
//   time: bits 15-11 hour, 10-5 minute, 4-0 seconds / 2

#include <cstdint>

namespace stampel::fat {

constexpr unsigned stampBaseYear = 1980;

struct DateFields {
    unsigned year = 0;  // 1980 to 2107
    unsigned month = 0;
    unsigned day = 0;
};

struct TimeFields {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;  // even
};

struct StampFields {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

constexpr DateFields unpackDate(std::uint16_t date) {
    return DateFields{stampBaseYear + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu};
}

constexpr TimeFields unpackTime(std::uint16_t time) {
    return TimeFields{unsigned{time} >> 11, (time >> 5) & 0x3Fu, 2u * (time & 0x1Fu)};
}

constexpr StampFields unpackStamp(std::uint16_t date, std::uint16_t time) {
    DateFields d = unpackDate(date);
    TimeFields t = unpackTime(time);
    return StampFields{d.year, d.month, d.day, t.hour, t.minute, t.second};
}

// The date word's bits before they are cut to 16: a count of years past 127 shows above them,
// so that a caller can refuse it.
constexpr unsigned dateBits(unsigned yearsSinceBase, unsigned month, unsigned day) {
    return (yearsSinceBase << 9) + (month << 5) + day;
}

constexpr std::uint16_t packDate(unsigned year, unsigned month, unsigned day) {
    return static_cast<std::uint16_t>(dateBits(year - stampBaseYear, month, day) & 0xFFFF);
}

constexpr std::uint16_t packTime(unsigned hour, unsigned minute, unsigned second) {
    return static_cast<std::uint16_t>(((hour << 11) + (minute << 5) + (second >> 1)) & 0xFFFF);
}

}  // namespace stampel::fat
