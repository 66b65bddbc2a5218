#include "support/activation_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace stampel::test {

namespace {

namespace fs = std::filesystem;

// The process group of the process in /proc/PID, or -1; -1 too for a process that has ended
// and waits to be reaped (nobody reaps the orphans of a killed run where the first process
// of the machine is not an init), and for one that ends while its stat file is read: every
// process of the machine is looked at, and on a busy one some end meanwhile. Their read fails
// (ESRCH), which a file stream reports by throwing, so the file is read with read().
pid_t groupOf(const fs::path& proc) {
    std::string stat;
    int fd = ::open((proc / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) stat.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) return -1;
    std::size_t end = stat.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = -1;
    fields >> state >> parent >> group;
    return fields && state != 'Z' ? group : -1;
}

// The inode numbers of the sockets that the process in /proc/PID holds open.
void socketsOf(const fs::path& proc, std::set<std::string>& inodes) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(proc / "fd", error)) {
        std::string target = fs::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
}

// The processes of group that have not ended, as their /proc directories.
std::vector<fs::path> membersOf(pid_t group) {
    std::vector<fs::path> members;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (groupOf(entry.path()) == group) members.push_back(entry.path());
    }
    return members;
}

}  // namespace

std::vector<pid_t> followersOf(pid_t group) {
    std::vector<pid_t> followers;
    for (const fs::path& member : membersOf(group)) {
        pid_t pid = static_cast<pid_t>(std::stol(member.filename().string()));
        if (pid != group) followers.push_back(pid);
    }
    return followers;
}

std::vector<std::string> activationSocketDirsOf(pid_t group) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const fs::path& member : membersOf(group)) socketsOf(member, inodes);
    // Num RefCount Protocol Flags Type St Inode Path
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::set<std::string> dirs;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip, inode, path;
        for (int i = 0; i < 6; ++i) fields >> skip;
        fields >> inode >> path;
        if (inodes.count(inode) == 0 || path.rfind("/tmp/libnbd", 0) != 0) continue;
        // A socket keeps its name in the table after the name is removed from the disk.
        fs::path socket(path);
        if (socket.filename() == "sock" && fs::exists(fs::symlink_status(socket, error))) {
            dirs.insert(socket.parent_path().string());
        }
    }
    return {dirs.begin(), dirs.end()};
}

void removeActivationSocketDir(const std::string& dir) {
    std::error_code error;
    fs::remove(fs::path(dir) / "sock", error);
    fs::remove(dir, error);
}

}  // namespace stampel::test
