// stampel-ls: lists the entries of a FAT12, FAT16 or FAT32 volume with their stamps to the second.
//   stampel-ls [-r] [-l] [--json] IMAGE[@N|@@OFFSET] [PATH]

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/version_text.h"
#include "image/boot_sector.h"
#include "image/drive_table.h"
#include "image/drive_table_source.h"
#include "image/lock_timeout.h"
#include "image/standard_descriptors.h"
#include "ls/format.h"
#include "ls/listing.h"
#include "ls/listing_sink.h"
#include "ls/volume_heading.h"
#include "machine/termination.h"

namespace {

using namespace stampel::host;

constexpr std::string_view usage =
    "Usage: stampel-ls [-r] [-l] [--json] [--codepage N] IMAGE[@N|@@OFFSET] [PATH]\n"
    "List the entries of a FAT12, FAT16 or FAT32 volume with their date and time stamps.\n"
    "\n"
    "  IMAGE        a disk image, ISO image or block device; @N picks partition N\n"
    "               (MBR: 1-4 primary, 5 and up logical; GPT: entry N), or boot image N\n"
    "               of an ISO image's El Torito catalog; @@OFFSET a volume at a byte\n"
    "               offset (K, M, G or S for 512-byte sectors)\n"
    "  PATH         a directory or file on the volume (\\ or / between names); the root\n"
    "               when absent\n"
    "  -r, --recursive  list every directory below PATH as well\n"
    "  -l, --long       show every stamp of an entry: after the time written, the\n"
    "                   creation time (to the hundredth) and the last-access date\n"
    "  --json           one JSON document instead: the volume's type, serial and label,\n"
    "                   and every entry with its path, names, attributes, size, first\n"
    "                   cluster and all three stamps (ISO 8601 local time and raw words)\n"
    "  --codepage N     the DOS code page of the short names (default 437; mtools\n"
    "                   and fsck.fat take 850)\n"
    "  -h, --help       show this text and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "First the volume's label and serial number; then under a heading for each\n"
    "directory, a line for each entry: date and time (to the second), size or\n"
    "<DIR>/<VOL>, attributes (RHSA), the short name (in small letters where the\n"
    "entry's case flags say so), and the long name when there is one.\n"
    "Exit status: 0 listed, 1 refused (arguments, volume or path), 2 a sector could\n"
    "not be read, 3 standard output could not be written.\n";

// The operands are the image and then, if given, the path. They are counted only after the whole
// command line has been read, so options may also follow them.
struct Arguments {
    ls::ListOptions list;
    std::vector<std::string> operands;
};

// Returns the status as well as printing, so that a caller can end with "return refuse(...)".
int refuse(const std::string& why) {
    std::cerr << "stampel-ls: " << why << "\n" << "Try 'stampel-ls --help'.\n";
    return ls::status::refused;
}

// A listing that did not reach standard output (a full disk) must not look like one that did.
int outputChecked(int status) {
    // Output may still sit in the buffer, so the stream's state says nothing about a full disk
    // until it has been flushed.
    std::cout.flush();
    // An earlier failure keeps its own status: a listing that ended with 2 stays 2 even if the
    // output failed too. Only success turns into 3.
    if (std::cout || status != ls::status::success) return status;
    std::cerr << "stampel-ls: cannot write standard output\n";
    return ls::status::outputFailure;
}

// The table names the drive letter and the image; the letter means nothing here.
std::string withoutDriveLetter(std::string text) {
    // rfind with position 0 tests the start of the text only: "A: locked" becomes "locked", and a
    // text without the prefix comes back unchanged.
    if (text.rfind("A: ", 0) == 0) text.erase(0, 3);
    return text;
}

// Opens the image as a drive, lists it and closes it again. Needs at least one operand, which main
// has checked. Failures before the listing starts give status 1; after that listVolume decides.
int listImage(const Arguments& args) {
    char letter = 0;
    DriveSpec driveSpec;
    std::string error;
    // The image is parsed as a drive option, so it gets a letter in front: "disk.img" becomes
    // "A=disk.img". The letter that comes back is not used.
    if (!parseDriveOption("A=" + args.operands[0], letter, driveSpec, error)) return refuse(error);
    // Another program's lock is waited for as long as mtools would wait.
    int lockTimeout = 0;
    // There is no option for the timeout here, hence the nullopt; getenv gives null when the
    // variable is not set.
    if (!chooseLockTimeout(std::nullopt, std::getenv("MTOOLS_LOCK_TIMEOUT"), lockTimeout, error)) {
        return refuse(error);
    }
    DriveTable table;
    table.setWritesExpected(false);  // read-only, under a shared lock
    table.setLockTimeout(lockTimeout);
    table.setLockWaitNotice([](const std::string& line) {
        std::cerr << "stampel-ls: " << withoutDriveLetter(line) << std::endl;
    });
    table.map('A', driveSpec);
    // Drive 0 is the 'A' mapped just above, and the source below reads the same drive. A null
    // geometry comes with its reason in error.
    const VolumeGeometry* geometry = table.geometry(0, error);
    if (geometry == nullptr) {
        std::cerr << "stampel-ls: " << withoutDriveLetter(error) << "\n";
        return ls::status::refused;
    }
    DriveTableSource source(table, 0);
    // Without a second operand the path stays empty, which lists the root.
    std::string path = args.operands.size() > 1 ? args.operands[1] : "";
    stampel::fat::VolumeLayout layout = volumeLayout(*geometry);
    // A copy, since args is const and the heading can be made only once the volume can be read.
    ls::ListOptions list = args.list;
    list.volumeHeading = ls::volumeHeading(source, layout);
    int result = ls::listVolume(source, layout, path, list, std::cout, std::cerr);
    table.closeAll(error);
    return outputChecked(result);
}

// What one option asks; help and version end the command at once.
enum class Taken { next, help, version, unknown };

// The name comes with one dash already taken off: "l" for "-l", "-long" for "--long". A long
// option with a single dash is therefore not known: "-long" arrives as l, o, n, g and is refused
// at the o.
Taken takeOption(std::string_view name, Arguments& args) {
    if (name == "r" || name == "-recursive") {
        args.list.recursive = true;
    } else if (name == "l" || name == "-long") {
        args.list.longForm = true;
    } else if (name == "-json") {
        args.list.json = true;
    } else if (name == "h" || name == "-help") {
        return Taken::help;
    } else if (name == "V" || name == "-version") {
        return Taken::version;
    } else {
        return Taken::unknown;
    }
    return Taken::next;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the image is opened or a line is written. If it fails, the program ends with
    // status 1 and no message.
    if (!holdStandardDescriptors()) return ls::status::refused;
    Arguments args;
    CodePage codePage;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // After "--" the rest are operands, so an image whose name starts with a dash can be
        // given. A second "--" is then an operand itself.
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" and an empty argument count as operands. The size test must stand before
        // a[0], which an empty argument does not have.
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            args.operands.emplace_back(a);
            continue;
        }
        constexpr std::string_view codePageOption = "--codepage";
        // Without "=" find gives npos and the whole argument is compared, so both forms get here.
        // "--codepage=850" is longer than the option's 10 characters and gives the text from
        // position 11, "850"; "--codepage 850" takes the next argument, and ++i keeps that from
        // being read as an operand. With nothing after it the value stays empty and codePageOption
        // judges it.
        if (a.substr(0, a.find('=')) == codePageOption) {
            std::string value;
            if (a.size() > codePageOption.size()) {
                value = a.substr(codePageOption.size() + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            std::string error;
            std::optional<CodePage> page = stampel::host::codePageOption(value, error);
            if (!page) return refuse(error);
            codePage = std::move(*page);
            ls::showNamesIn(codePage);
            continue;
        }
        // "--long" is one option; "-rl" is -r and -l, as GNU tools take short options.
        std::vector<std::string_view> names;
        if (a[1] == '-') {
            names.push_back(a.substr(1));
        } else {
            for (std::size_t k = 1; k < a.size(); ++k) names.push_back(a.substr(k, 1));
        }
        for (std::string_view name : names) {
            // Options act in the order given, so "-hx" shows the help while "-xh" is refused. The
            // break leaves only the switch, and the next letter follows.
            switch (takeOption(name, args)) {
                case Taken::next: break;
                case Taken::help:
                    std::cout << usage;
                    return outputChecked(ls::status::success);
                case Taken::version:
                    std::cout << stampel::versionText("stampel-ls", STAMPEL_VERSION);
                    return outputChecked(ls::status::success);
                case Taken::unknown: return refuse("unknown option -" + std::string(name));
            }
        }
    }
    std::string why;
    // Must come before listImage, as a build without JSON has no sink to give to listVolume.
    if (args.list.json && !ls::jsonAvailable(why)) return refuse(why);
    if (args.operands.empty()) return refuse("no image given");
    if (args.operands.size() > 2) return refuse("too many arguments");
    // Both handlers end with status 2, even though text lines may already have gone out. A JSON
    // document has not, since it is written only when the listing finishes.
    try {
        return listImage(args);
    } catch (const stampel::ProgramHalt& halt) {
        // The shared checked helpers stop with a run-time error number; the listing has no
        // exit report of its own, so it says which one and fails.
        std::cerr << "stampel-ls: internal check failed (error " << halt.exitCode << ")\n";
        return ls::status::readFailure;
    } catch (const std::bad_alloc&) {
        std::cerr << "stampel-ls: out of memory\n";
        return ls::status::readFailure;
    }
}
