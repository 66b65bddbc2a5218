#include "driver/date_order.h"

#include <array>

#include "base/checks.h"
#include "base/le.h"
#include "machine/machine.h"

namespace stampel {

namespace {

struct DateOrderRow {
    std::string_view fields;
    std::string_view form;
};

constexpr std::array<DateOrderRow, 3> dateOrders = {{
    {"MDY", "mm-dd-yyyy"},
    {"DMY", "dd-mm-yyyy"},
    {"YMD", "yyyy-mm-dd"},
}};

constexpr std::uint8_t dayMonthYear = 1;
constexpr std::size_t dateFormatOffset = 0;  // first word of the country record

}  // namespace

std::uint8_t countryDateOrder() {
    std::array<std::uint8_t, 44> record{};
    if (!machine().countryInfo(record)) return dayMonthYear;
    std::uint16_t format = load16(record, dateFormatOffset);
    if (format >= dateOrders.size()) return dayMonthYear;
    return static_cast<std::uint8_t>(format);
}

std::string_view dateFieldOrder(std::uint8_t order) {
    return dateOrders[checkedIndex(order, dateOrders.size())].fields;
}

std::string_view dateFormShown(std::uint8_t order) {
    return dateOrders[checkedIndex(order, dateOrders.size())].form;
}

}  // namespace stampel
