#include "driver/command_line.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/strings.h"
#include "driver/parameters.h"
#include "machine/machine.h"

namespace stampel {

namespace {

struct OptionRow {
    std::string_view slashForm;
    std::string_view hyphenForm;
    bool Settings::*flag;
    bool value;
    std::string_view echo;
};

// Applied and echoed in this order, whatever order they stand in within a parameter.
constexpr std::array<OptionRow, 4> options = {{
    {"/S", "-S", &Settings::recurse, true, "Recursing into subdirectories"},
    {"/N", "-N", &Settings::writesEnabled, false, "Disabling writes (preview mode)"},
    {"/D", "-D", &Settings::includeFiles, false, "Processing directories only"},
    {"/C", "-C", &Settings::confirmEach, true, "Confirming each change individually"},
}};

constexpr std::size_t partNameLength = 10;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Only a parameter that begins with "/" or "-" is looked at for options, so that a path such
// as C:\MY-DOCS or a reference name such as C:\X-C.TXT keeps its meaning.
bool looksLikeSwitch(std::string_view parameter) {
    return !parameter.empty() && (parameter[0] == '/' || parameter[0] == '-');
}

bool holds(std::string_view parameter, const OptionRow& option) {
    return looksLikeSwitch(parameter) &&
           (contains(parameter, option.slashForm) || contains(parameter, option.hyphenForm));
}

// True when the parameter held at least one option; it is then used up.
bool applyOptions(std::string_view parameter) {
    bool found = false;
    for (const OptionRow& option : options) {
        if (holds(parameter, option)) {
            settings().*option.flag = option.value;
            writeOutLine(option.echo);
            found = true;
        }
    }
    return found;
}

bool isTarget(std::string_view parameter) {
    return parameterKind(parameter) == ParameterKind::target;
}

// A parameter such as -h, /help or /x holds no option and would be the target; when a later
// target replaces it, it would be dropped without a word, and the run would change the stamps
// of another target than the user meant. It is refused before anything is read. A lone one
// stays the target.
bool refuseStraySwitch(const std::vector<Text255>& parameters) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        std::string_view p = parameters[i].view();
        if (!looksLikeSwitch(p) || !isTarget(p)) continue;
        bool replaced = std::any_of(parameters.begin() + static_cast<std::ptrdiff_t>(i) + 1, parameters.end(),
                                    [](const Text255& later) { return isTarget(later.view()); });
        if (!replaced) continue;
        writeConLine("Invalid option " + std::string(p));
        writeConLine("Valid options are /S,/N,/D and /C");
        return true;
    }
    return false;
}

DateSpec nowSnapshot() {
    DosDate date = machine().date();
    DosTime time = machine().time();
    DateSpec now;
    now.year = date.year;
    now.month = date.month;
    now.day = date.day;
    now.hour = time.hour;
    now.minute = time.minute;
    now.second = time.second;
    return now;
}

bool parseDate(Text255& text, DateSpec& dateSpec, const DateSpec& now) {
    for (std::size_t i = 0; i < 3; ++i) {
        // The country is asked afresh for each field.
        char field = dateFieldOrder(countryDateOrder())[i];
        bool ok = field == 'D'   ? parseFieldValue("DAY", text, dateSpec.day, now.day, 1, 31)
                  : field == 'M' ? parseFieldValue("MONTH", text, dateSpec.month, now.month, 1, 12)
                                 : parseFieldValue("YEAR", text, dateSpec.year, now.year, 1980, 2099);
        if (!ok) return false;
    }
    return true;
}

bool parseTime(Text255& text, DateSpec& dateSpec, const DateSpec& now) {
    if (!parseFieldValue("HOUR", text, dateSpec.hour, now.hour, 0, 23)) return false;
    if (text.empty()) {
        dateSpec.minute = 0;
        dateSpec.second = 0;
        writeOutLine("Assuming mm:ss=00:00");
        return true;
    }
    if (!parseFieldValue("MIN", text, dateSpec.minute, now.minute, 0, 59)) return false;
    if (text.empty()) {
        dateSpec.second = 0;
        writeOutLine("Assuming ss=00");
        return true;
    }
    return parseFieldValue("SEC", text, dateSpec.second, now.second, 0, 58);
}

bool parseReference(const Text255& text, DateSpec& dateSpec) {
    if (!readReferenceStamp(text.view(), dateSpec)) return false;
    writeOutLine("Getting reference date from file " + text.str());
    return true;
}

// One date part: the name before the first "=" selects what the text behind it sets.
bool parseDatePart(std::string_view parameter, DateSpec& dateSpec, const DateSpec& now) {
    std::size_t equals = parameter.find('=');
    Text<partNameLength> name(parameter.substr(0, equals));
    Text255 text(parameter.substr(equals + 1));
    std::string_view n = name.view();
    if (n == "DATE" || n == "D") return parseDate(text, dateSpec, now);
    if (n == "TIME" || n == "T") return parseTime(text, dateSpec, now);
    if (n == "HOUR") return parseFieldValue("HOUR", text, dateSpec.hour, now.hour, 0, 23);
    if (n == "MIN") return parseFieldValue("MIN", text, dateSpec.minute, now.minute, 0, 59);
    if (n == "SEC") return parseFieldValue("SEC", text, dateSpec.second, now.second, 0, 58);
    if (n == "DAY") return parseFieldValue("DAY", text, dateSpec.day, now.day, 1, 31);
    if (n == "MONTH" || n == "MON") {
        return parseFieldValue("MONTH", text, dateSpec.month, now.month, 1, 12);
    }
    if (n == "YEAR") return parseFieldValue("YEAR", text, dateSpec.year, now.year, 1980, 2099);
    if (n == "FILE") return parseReference(text, dateSpec);
    writeConLine("Invalid date/time part " + name.str());
    writeConLine("Valid parts are T,D,HOUR,MIN,SEC,YEAR,MONTH/MON and DAY");
    return false;
}

bool nothingSet(const DateSpec& s) {
    return s.year == keepField && s.month == keepField && s.day == keepField &&
           s.hour == keepField && s.minute == keepField && s.second == keepField;
}

void echoNow(const DateSpec& now) {
    std::string line = "Setting date/time to ";
    line += twoDigits(checkedNarrow<std::uint8_t>(now.hour)).view();
    line += ':';
    line += twoDigits(checkedNarrow<std::uint8_t>(now.minute)).view();
    line += ':';
    line += twoDigits(checkedNarrow<std::uint8_t>(now.second)).view();
    line += ' ' + std::to_string(now.day) + '-' + std::to_string(now.month) + '-' +
            std::to_string(now.year) + " (h:m:s d-m-y)";
    writeOutLine(line);
}

}  // namespace

ParameterKind parameterKind(std::string_view parameter) {
    for (const OptionRow& option : options) {
        if (holds(parameter, option)) return ParameterKind::options;
    }
    return contains(parameter, "=") ? ParameterKind::datePart : ParameterKind::target;
}

bool tailTurnsOn(std::string_view commandTail, std::string_view slashForm) {
    for (const Text255& typed : splitParameters(commandTail)) {
        Text255 parameter = upperCaseText(typed.view());
        for (const OptionRow& option : options) {
            if (option.slashForm == slashForm && holds(parameter.view(), option)) return true;
        }
    }
    return false;
}

bool parseCommandLine(Text255& targetPath, DateSpec& dateSpec) {
    const DateSpec now = nowSnapshot();
    dateSpec = DateSpec{};
    std::vector<Text255> parameters;
    for (const Text255& typed : programParameters()) parameters.push_back(upperCaseText(typed.view()));
    if (refuseStraySwitch(parameters)) return false;
    for (const Text255& parameter : parameters) {
        if (applyOptions(parameter.view())) continue;
        if (!contains(parameter.view(), "=")) {
            targetPath = parameter;  // a later directory argument replaces an earlier one
            continue;
        }
        if (!parseDatePart(parameter.view(), dateSpec, now)) return false;
    }
    if (nothingSet(dateSpec)) {
        dateSpec = now;
        echoNow(now);
    }
    writeOutLine("");
    return true;
}

}  // namespace stampel
