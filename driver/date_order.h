#pragma once
// The country's date order: which field of a whole date comes first, and how the usage
// synopsis shows the form.

#include <cstdint>
#include <string_view>

namespace stampel {

// 0 month-day-year, 1 day-month-year, 2 year-month-day. Asks DOS for the country information
// each time; a failing call or an unknown format gives 1.
std::uint8_t countryDateOrder();

// "MDY", "DMY" or "YMD": the order in which a whole date's three fields are read.
std::string_view dateFieldOrder(std::uint8_t order);
// "mm-dd-yyyy", "dd-mm-yyyy" or "yyyy-mm-dd".
std::string_view dateFormShown(std::uint8_t order);

}  // namespace stampel
