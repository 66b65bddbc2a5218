// Preloaded into a command under test: ends the process with SIGKILL just before its N-th
// positioned write to one file, as a power cut or a kill at that moment would. The file is
// STAMPEL_KILL_FILE (a canonical path), N is STAMPEL_KILL_AT; without them nothing changes.

#include <dlfcn.h>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

long writesSeen = 0;

bool isWatched(int fd) {
    const char* watched = std::getenv("STAMPEL_KILL_FILE");
    if (watched == nullptr) return false;
    char target[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return std::strcmp(target, watched) == 0;
}

void beforeWrite(int fd) {
    const char* at = std::getenv("STAMPEL_KILL_AT");
    if (at == nullptr || !isWatched(fd)) return;
    if (++writesSeen == std::atol(at)) ::raise(SIGKILL);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite"));
    beforeWrite(fd);
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    using Real = ssize_t (*)(int, const void*, size_t, off64_t);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite64"));
    beforeWrite(fd);
    return real(fd, buffer, count, offset);
}
