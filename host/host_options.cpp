#include "host/host_options.h"

#include <string_view>

#include "base/number_text.h"
#include "console/strings.h"
#include "driver/command_line.h"
#include "host/country.h"
#include "image/lock_timeout.h"

namespace stampel::host {

namespace {

constexpr std::size_t commandTailLimit = 127;
constexpr std::uint8_t driveC = 2;
constexpr std::size_t longestCurrentDirectory = 63;

using Handler = bool (*)(HostOptions&, const std::string&, std::string&);

bool parseDrive(HostOptions& o, const std::string& value, std::string& error) {
    char letter = 0;
    DriveSpec driveSpec;
    std::string why;
    if (!parseDriveOption(value, letter, driveSpec, why)) {
        error = "--drive " + value + ": " + why;
        return false;
    }
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    // A second mapping would silently replace the first: the run would touch an image other
    // than one the user named.
    for (const auto& [mapped, earlier] : o.drives) {
        if (mapped == letter) {
            error = "--drive " + value + ": drive " + std::string(1, letter) + ": is mapped already (to " +
                    earlier.image + ")";
            return false;
        }
    }
    o.drives.emplace_back(letter, std::move(driveSpec));
    return true;
}

// The code page's name in the refusals.
std::string codePageName(const CodePage& page) { return "DOS code page " + std::to_string(page.number()); }

// A --cd value; read once every option is known, as its name is in the code page's bytes.
bool resolveCd(HostOptions& o, const std::string& value, std::string& error) {
    std::uint8_t drive0 = 0;
    DirectoryPath directory;
    if (!o.codePage.canHold(value)) {
        error = "--cd " + value + ": holds a character that " + codePageName(o.codePage) + " cannot hold";
        return false;
    }
    if (!parseCurrentDirectory(o.codePage.fromUtf8(value), drive0, directory, error)) return false;
    // DOS keeps at most 63 characters below the root; a longer current directory would push an
    // expanded target path past its 255 characters, and the cut path could name another
    // directory than the one meant.
    if (directoryText(directory).size() > longestCurrentDirectory) {
        error = "--cd " + value + ": the path below the root is longer than " +
                std::to_string(longestCurrentDirectory) + " characters, the most DOS keeps";
        return false;
    }
    o.directories.emplace_back(drive0, std::move(directory));
    return true;
}

// Every --cd value, upper-cased as the code page's names are; the program sets its own table
// when it starts.
bool resolveCdValues(HostOptions& o, std::string& error) {
    UpperCaseTable before = upperCaseTableInUse();
    useUpperCaseTable(upperCaseTableOf(o.codePage));
    bool ok = true;
    for (const std::string& value : o.cdValues) {
        ok = ok && resolveCd(o, value, error);
    }
    useUpperCaseTable(before);
    return ok;
}

bool parseCodePage(HostOptions& o, const std::string& value, std::string& error) {
    std::optional<CodePage> page = codePageOption(value, error);
    if (page) o.codePage = std::move(*page);
    return page.has_value();
}

bool parseNow(HostOptions& o, const std::string& value, std::string& error) {
    DosDateTime moment;
    if (!parseNowOption(value, moment, error)) return false;
    o.now = moment;
    return true;
}

bool parseDateFormat(HostOptions& o, const std::string& value, std::string& error) {
    o.dateFormat = parseDateFormatOption(value);
    if (!o.dateFormat) error = "--date-format takes mdy, dmy or ymd, not \"" + value + "\"";
    return o.dateFormat.has_value();
}

bool parseDosVersion(HostOptions& o, const std::string& value, std::string& error) {
    std::size_t dot = value.find('.');
    std::string_view text(value);
    std::string_view major = text.substr(0, dot);
    std::string_view minor = dot == std::string::npos ? std::string_view{} : text.substr(dot + 1);
    if (!allDigits(major) || major.size() > 2 || minor.size() != 2 || !allDigits(minor) ||
        std::stoi(std::string(major)) < 2) {
        error = "--dos-version takes a version M.mm from 2.00 to 99.99, for example 6.22, not \"" +
                value + "\"";
        return false;
    }
    o.dosMajor = static_cast<std::uint8_t>(std::stoi(std::string(major)));
    o.dosMinor = static_cast<std::uint8_t>(std::stoi(std::string(minor)));
    return true;
}

bool parseLockTimeout(HostOptions& o, const std::string& value, std::string& error) {
    int seconds = 0;
    if (!parseLockSeconds("--lock-timeout", value, seconds, error)) return false;
    o.lockTimeout = seconds;
    return true;
}

bool keepText(std::optional<std::string>& slot, const char* name, const std::string& value,
              std::string& error) {
    if (value.empty()) {
        error = std::string(name) + " needs a file name";
        return false;
    }
    slot = value;
    return true;
}

bool keepCd(HostOptions& o, const std::string& value, std::string&) {
    o.cdValues.push_back(value);
    return true;
}

bool keepUndoLog(HostOptions& o, const std::string& value, std::string& error) {
    return keepText(o.undoLog, "--undo-log", value, error);
}

bool keepUndo(HostOptions& o, const std::string& value, std::string& error) {
    return keepText(o.undo, "--undo", value, error);
}

bool parseImage(HostOptions& o, const std::string& value, std::string& error) {
    DriveSpec image;
    if (!parseImageOption("--image", value, image, error)) return false;
    o.undoImage = std::move(image);
    return true;
}

// The host options that take a value, and the handler of each. A plain table: every run reads
// it, and it needs neither building nor the heap.
constexpr std::pair<std::string_view, Handler> valueOptions[] = {
    {"--drive", parseDrive},
    {"--cd", keepCd},
    {"--codepage", parseCodePage},
    {"--now", parseNow},
    {"--date-format", parseDateFormat},
    {"--dos-version", parseDosVersion},
    {"--lock-timeout", parseLockTimeout},
    {"--undo-log", keepUndoLog},
    {"--undo", keepUndo},
    {"--image", parseImage},
};

// The handler of a host option that takes a value; nullptr for any other name.
Handler valueHandler(std::string_view name) {
    for (const auto& [option, handler] : valueOptions) {
        if (name == option) return handler;
    }
    return nullptr;
}

// The host options without a value, and the switch each one sets.
constexpr std::pair<std::string_view, bool HostOptions::*> flagOptions[] = {
    {"--help", &HostOptions::help},
    {"--version", &HostOptions::version},
    {"--clamp", &HostOptions::clamp},
    {"--all-stamps", &HostOptions::allStamps},
    {"--show-stamps", &HostOptions::showStamps},
    {"--long-names", &HostOptions::longNames},
};

bool isFlagOption(std::string_view name) {
    for (const auto& [flag, field] : flagOptions) {
        if (name == flag) return true;
    }
    return false;
}

// One host option at argv[i]; advances i past its value.
bool parseOne(int argc, const char* const* argv, int& i, HostOptions& o, std::string& error) {
    std::string_view arg = argv[i];
    for (const auto& [flag, field] : flagOptions) {
        if (arg == flag) return o.*field = true;
    }
    std::size_t equals = arg.find('=');
    std::string_view name = arg.substr(0, equals);
    Handler handler = valueHandler(name);
    if (handler == nullptr) {
        error = "unknown host option " + std::string(name) + " (stampel --help lists them)";
        return false;
    }
    std::string value;
    if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        error = std::string(name) + " needs a value (stampel --help shows it)";
        return false;
    }
    return handler(o, value, error);
}

// The program's own options are single letters after "/" or "-"; these are the Linux long
// options that users type for them.
constexpr std::pair<std::string_view, std::string_view> programOptionHints[] = {
    {"--dry-run", "the preview is /n"},
    {"--recursive", "recursing into subdirectories is /s"},
    {"--interactive", "confirming each change is /c"},
};

// A parameter that begins with "--" is a host option put too late, or a Linux habit. The
// program would read it as a run of its own options, and "--dry-run" holds "-d", directories
// only, so it is refused before any drive is opened.
bool refuseDoubleHyphen(std::string_view parameter, std::string& error) {
    if (parameter.substr(0, 2) != "--") return true;
    std::string name(parameter.substr(0, parameter.find('=')));
    if (isFlagOption(name) || valueHandler(name) != nullptr) {
        error = name + " comes after the program's parameters; host options go first";
        return false;
    }
    std::string_view hint = "the program's options are /s, /n, /d and /c";
    for (const auto& [option, text] : programOptionHints) {
        if (name == option) hint = text;
    }
    error = name + " is no option; " + std::string(hint);
    return false;
}

}  // namespace

std::string makeCommandTail(const std::vector<std::string>& parameters, const CodePage& codePage) {
    std::string joined;
    for (const std::string& p : parameters) {
        if (!joined.empty()) joined += ' ';
        joined += p;
    }
    std::string tail = codePage.fromUtf8(joined);
    if (tail.size() > commandTailLimit) tail.resize(commandTailLimit);
    return tail;
}

bool asksForPreview(std::string_view commandTail) { return tailTurnsOn(commandTail, "/N"); }

std::uint8_t startDrive(const HostOptions& options) {
    if (!options.directories.empty()) return options.directories.back().first;
    if (!options.drives.empty()) return static_cast<std::uint8_t>(options.drives.front().first - 'A');
    return driveC;
}

bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error) {
    options = HostOptions{};
    options.programPath = argc > 0 ? argv[0] : "stampel";
    int i = 1;
    // The short forms that every Linux command takes, as the first argument only: later a
    // "-h" is one of the program's own parameters.
    if (argc > 1 && std::string_view(argv[1]) == "-h") {
        options.help = true;
        ++i;
    } else if (argc > 1 && std::string_view(argv[1]) == "-V") {
        options.version = true;
        ++i;
    }
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg.substr(0, 2) != "--") break;
        if (!parseOne(argc, argv, i, options, error)) return false;
    }
    if (!resolveCdValues(options, error)) return false;
    options.parameters.assign(argv + i, argv + argc);
    for (const std::string& p : options.parameters) {
        if (!refuseDoubleHyphen(p, error)) return false;
    }
    // A character that the code page lacks would reach the program as "?", which it reads as a
    // wildcard or a help request: a target the user never named. Refuse it instead.
    for (const std::string& p : options.parameters) {
        if (!options.codePage.canHold(p)) {
            error = "parameter \"" + p + "\" holds a character that " + codePageName(options.codePage) +
                    " cannot hold";
            return false;
        }
    }
    options.commandTail = makeCommandTail(options.parameters, options.codePage);
    options.writesExpected = !asksForPreview(options.commandTail);
    return true;
}

}  // namespace stampel::host
