#include "driver/synopsis.h"

#include <array>
#include <string>
#include <string_view>

#include "console/paging.h"
#include "driver/date_order.h"

namespace stampel {

namespace {

constexpr std::array<std::string_view, 14> firstLines = {
    "Synopsis:",
    "  Changes any part of the date/time of the given file/directory.",
    "  Wildcards are allowed.",
    "",
    "Usage:",
    "  stampel [options] [datepart [datepart...]] [directory]",
    "",
    "[options] is zero or more of (options can be concatenated):",
    "    /s or -s  Recurse into subdirectories",
    "    /n or -n  Don't make any changes (preview mode)",
    "    /d or -d  Change directories only",
    "    /c or -c  Confirm each change individually",
    "",
    "  Where [datepart] is one of:",
};

// The "=" of each part stands in the eleventh column, so the names line up on the right.
constexpr std::array<std::string_view, 12> lastLines = {
    " t or time=<hh[:mm[:ss]]>    (Note: 24 hour format)",
    "      hour=<hours>           0..23",
    "       min=<minutes>         0..59",
    "       sec=<seconds>         0..58 (even values only)",
    "       day=<day>             1..31",
    "     month=<month>           1..12 (can also use MON)",
    "      year=<year>            1980..2099",
    "      file=<reference file>  Set to date of reference file",
    "",
    "  Options, datepart and directory can be specified in any order",
    "  $=current e.g. hour=$  means set the Hour to the current hour",
    "  No date parts = Now",
};

}  // namespace

void printSynopsis() {
    for (std::string_view line : firstLines) pagedWriteLine(line);
    std::string dateLine = " d or date=<";
    dateLine += dateFormShown(countryDateOrder());
    dateLine += ">      (Note: 4 digit year)";
    pagedWriteLine(dateLine);
    for (std::string_view line : lastLines) pagedWriteLine(line);
}

}  // namespace stampel
