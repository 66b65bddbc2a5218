#include "host/country.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "base/le.h"

namespace stampel::host {

namespace {

// Field offsets of the country record.
namespace country {
constexpr std::size_t dateFormat = 0;
constexpr std::size_t currency = 2;
constexpr std::size_t thousandsSeparator = 7;
constexpr std::size_t decimalSeparator = 9;
constexpr std::size_t dateSeparator = 11;
constexpr std::size_t timeSeparator = 13;
constexpr std::size_t currencyDigits = 16;
constexpr std::size_t listSeparator = 22;
}  // namespace country

std::string expandShorthands(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            char c = pattern[i + 1];
            if (c == 'D') { out += "%m/%d/%y"; ++i; continue; }
            if (c == 'F') { out += "%Y-%m-%d"; ++i; continue; }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> parseDateFormatOption(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "mdy") return dateformat::mdy;
    if (lower == "dmy") return dateformat::dmy;
    if (lower == "ymd") return dateformat::ymd;
    return std::nullopt;
}

std::uint16_t dateFormatFromPattern(std::string_view pattern) {
    std::string p = expandShorthands(pattern);
    std::size_t dayAt = std::string::npos, monthAt = std::string::npos, yearAt = std::string::npos;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] != '%') continue;
        std::size_t at = i;
        char c = p[++i];
        if (c == 'E' || c == 'O') {  // alternative-representation modifiers
            if (i + 1 >= p.size()) break;
            c = p[++i];
        }
        if ((c == 'd' || c == 'e') && dayAt == std::string::npos) dayAt = at;
        if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && monthAt == std::string::npos) monthAt = at;
        if ((c == 'y' || c == 'Y' || c == 'C') && yearAt == std::string::npos) yearAt = at;
    }
    if (dayAt == std::string::npos || monthAt == std::string::npos || yearAt == std::string::npos) {
        return dateformat::mdy;
    }
    if (yearAt < monthAt && yearAt < dayAt) return dateformat::ymd;
    return dayAt < monthAt ? dateformat::dmy : dateformat::mdy;
}

std::uint16_t localeDateFormat() {
    // A locale object of its own: the process-wide locale stays "C" for everything else.
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return dateformat::mdy;
    std::uint16_t format = dateFormatFromPattern(::nl_langinfo_l(D_FMT, loc));
    ::freelocale(loc);
    return format;
}

void fillCountryInfo(std::array<std::uint8_t, 44>& buffer, std::uint16_t dateFormat) {
    buffer.fill(0);
    store16(buffer, country::dateFormat, dateFormat);
    buffer[country::currency] = '$';
    buffer[country::thousandsSeparator] = ',';
    buffer[country::decimalSeparator] = '.';
    buffer[country::dateSeparator] = dateFormat == dateformat::dmy ? '.' : '-';
    buffer[country::timeSeparator] = ':';
    buffer[country::currencyDigits] = 2;
    buffer[country::listSeparator] = ',';
}

}  // namespace stampel::host
