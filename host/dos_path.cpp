#include "host/dos_path.h"

#include "console/strings.h"

namespace stampel::host {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool driveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::uint8_t driveNumber(char letter) {
    char upper = letter >= 'a' ? static_cast<char>(letter - 32) : letter;
    return static_cast<std::uint8_t>(upper - 'A');
}

std::string upperCase(std::string_view text) {
    // Paths longer than a program text are cut by it; those never name anything on a FAT disk.
    return upperCaseText(text.substr(0, 255)).str();
}

}  // namespace

bool applyDirectories(DirectoryPath& directory, std::string_view path) {
    if (!path.empty() && separator(path.front())) directory.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !separator(path[end])) ++end;
        std::string_view name = path.substr(start, end - start);
        if (name == "..") {
            if (directory.empty()) return false;
            directory.pop_back();
        } else if (!name.empty() && name != ".") {
            directory.push_back(upperCase(name));
        }
        start = end + 1;
    }
    return true;
}

bool parseCurrentDirectory(std::string_view text, std::uint8_t& drive0, DirectoryPath& directory,
                           std::string& error) {
    if (text.size() < 2 || !driveLetter(text[0]) || text[1] != ':') {
        error = "--cd takes a drive letter, a colon and a path, for example --cd C:\\WORK";
        return false;
    }
    // A current directory is one directory: a wildcard in it could stand for several.
    if (text.find_first_of("?*") != std::string_view::npos) {
        error = "--cd " + std::string(text) + ": a directory path takes no wildcards";
        return false;
    }
    drive0 = driveNumber(text[0]);
    directory.clear();
    if (!applyDirectories(directory, text.substr(2))) {
        error = "--cd " + std::string(text) + ": the path climbs above the root directory";
        return false;
    }
    return true;
}

std::string directoryText(const DirectoryPath& directory) {
    std::string text;
    for (const std::string& name : directory) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return text;
}

bool resolveFindPath(std::string_view path, std::uint8_t currentDrive0,
                     const std::map<std::uint8_t, DirectoryPath>& currentDirectories,
                     FindTarget& target) {
    target = FindTarget{};
    target.drive0 = currentDrive0;
    if (path.size() >= 2 && driveLetter(path[0]) && path[1] == ':') {
        target.drive0 = driveNumber(path[0]);
        path.remove_prefix(2);
    }
    std::size_t lastSeparator = path.find_last_of("\\/");
    std::string_view directories = lastSeparator == std::string_view::npos
                                       ? std::string_view{}
                                       : path.substr(0, lastSeparator + 1);
    std::string_view name = path.substr(directories.size());
    // Wildcards pick entries in the last component only; DOS names every directory exactly.
    if (directories.find_first_of("?*") != std::string_view::npos) return false;
    bool fromRoot = !path.empty() && separator(path.front());
    if (!fromRoot) {
        auto it = currentDirectories.find(target.drive0);
        if (it != currentDirectories.end()) target.directories = it->second;
    }
    if (!applyDirectories(target.directories, directories)) return false;
    target.pattern = upperCase(name);
    return true;
}

}  // namespace stampel::host
