#include "host/host_clock.h"

#include <cctype>
#include <chrono>
#include <ctime>

namespace stampel::host {

namespace {

using namespace std::chrono;

constexpr int firstYear = 1980;
constexpr int lastYear = 2107;

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

DosDateTime fromFields(int y, int mo, int d, int h, int mi, int s) {
    DosDateTime r;
    r.date = DosDate{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo),
                     static_cast<std::uint8_t>(d)};
    r.time = DosTime{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                     static_cast<std::uint8_t>(s), 0};
    return r;
}

sys_seconds firstMoment() { return sys_days{year{firstYear} / January / 1}; }
sys_seconds lastMoment() { return sys_days{year{lastYear} / December / 31} + hours{23} + minutes{59} + seconds{58}; }

DosDateTime fromUtc(sys_seconds t) {
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<seconds> clock{t - day};
    return fromFields(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day())),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
}

enum class EpochDigits { ok, notDecimal, tooLate };

// Decimal seconds since 1970-01-01 00:00:00 UTC, at most the last moment a FAT stamp holds.
EpochDigits readEpochSeconds(std::string_view text, long long& value) {
    bool decimal = !text.empty();
    for (char c : text) decimal = decimal && std::isdigit(static_cast<unsigned char>(c));
    if (!decimal) return EpochDigits::notDecimal;
    // Past 2107 every longer number is refused as well, so the digits need no bignum.
    value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > lastMoment().time_since_epoch().count()) return EpochDigits::tooLate;
    }
    return EpochDigits::ok;
}

constexpr std::string_view lastStampText = "2107-12-31 23:59:58, the last stamp a FAT volume can hold";

// --now @SECONDS: the moment in UTC, as SOURCE_DATE_EPOCH gives it; one that a FAT stamp
// cannot hold is refused, as a date typed out of range is.
bool parseNowSeconds(std::string_view text, DosDateTime& result, std::string& error) {
    long long value = 0;
    switch (readEpochSeconds(text.substr(1), value)) {
        case EpochDigits::notDecimal:
            error = "--now " + std::string(text) + ": @ takes decimal seconds since 1970-01-01 00:00:00 UTC";
            return false;
        case EpochDigits::tooLate:
            error = "--now " + std::string(text) + " lies after " + std::string(lastStampText);
            return false;
        case EpochDigits::ok: break;
    }
    sys_seconds t{seconds{value}};
    if (t < firstMoment()) {
        error = "--now " + std::string(text) + " lies before 1980-01-01 00:00:00, the first stamp a FAT volume can hold";
        return false;
    }
    result = fromUtc(t);
    return true;
}

}  // namespace

bool parseNowOption(std::string_view text, DosDateTime& result, std::string& error) {
    if (!text.empty() && text[0] == '@') return parseNowSeconds(text, result, error);
    error = "--now takes \"YYYY-MM-DD HH:MM:SS\" (or a T for the blank, or @SECONDS since 1970 in UTC), "
            "for example --now \"1998-11-03 09:05:00\"";
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // ISO 8601 joins the date and the time with a T.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    if (!digitsAt(text, 0, 4, y) || !digitsAt(text, 5, 2, mo) || !digitsAt(text, 8, 2, d) ||
        !digitsAt(text, 11, 2, h) || !digitsAt(text, 14, 2, mi) || !digitsAt(text, 17, 2, s)) {
        return false;
    }
    std::string given = " (" + std::string(text) + ")";
    if (y < firstYear || y > lastYear) {
        error = "--now: the year must lie between 1980 and 2107" + given;
        return false;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) {
        error = "--now: no such day" + given;
        return false;
    }
    if (h > 23 || mi > 59 || s > 59) {
        error = "--now: no such time of day" + given;
        return false;
    }
    result = fromFields(y, mo, d, h, mi, s);
    error.clear();
    return true;
}

bool parseSourceDateEpoch(std::string_view text, DosDateTime& result, std::string& error) {
    long long value = 0;
    switch (readEpochSeconds(text, value)) {
        case EpochDigits::notDecimal:
            error = "SOURCE_DATE_EPOCH must be a number of seconds in decimal digits, not \"" +
                    std::string(text) + "\"";
            return false;
        case EpochDigits::tooLate:
            error = "SOURCE_DATE_EPOCH " + std::string(text) + " lies after " + std::string(lastStampText);
            return false;
        case EpochDigits::ok: break;
    }
    sys_seconds t{seconds{value}};
    result = fromUtc(t < firstMoment() ? firstMoment() : t);
    return true;
}

bool chooseClock(const std::optional<DosDateTime>& nowOption, const char* sourceDateEpoch,
                 std::optional<DosDateTime>& fixed, std::string& error) {
    fixed = nowOption;
    DosDateTime moment;
    if (!nowOption && sourceDateEpoch != nullptr) {
        if (!parseSourceDateEpoch(sourceDateEpoch, moment, error)) return false;
        fixed = moment;
    }
    return true;
}

DosDateTime hostLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return fromUtc(firstMoment());
    int y = local.tm_year + 1900;
    if (y < firstYear) return fromUtc(firstMoment());
    if (y > lastYear) return fromUtc(lastMoment());
    // A leap second (tm_sec 60) shows as the last second of its minute.
    int s = local.tm_sec > 59 ? 59 : local.tm_sec;
    return fromFields(y, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, s);
}

}  // namespace stampel::host
