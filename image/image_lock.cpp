#include "image/image_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>

namespace stampel::host {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(50);

std::string waitNotice(int seconds) {
    return "is locked by another program; waiting up to " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

// 1: taken; 0: held by someone else; -1: failed with errno. A file system without flock
// support counts as taken: there is no one to share the lock with there.
int tryFlock(int fd, bool exclusive) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 1;
    if (errno == EWOULDBLOCK) return 0;
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 1;
    return -1;
}

bool probe(int fd, int command, bool& locked) {
    struct flock query {};
    query.l_type = F_WRLCK;  // conflicts with every lock another owner holds
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;  // the whole file
    query.l_pid = 0;
    if (::fcntl(fd, command, &query) != 0) return false;
    locked = query.l_type != F_UNLCK;
    return true;
}

}  // namespace

bool byteRangeLockedElsewhere(int fd) {
    bool locked = false;
    // The open-file-description query also sees classic POSIX locks of other processes.
    if (probe(fd, F_OFD_GETLK, locked)) return locked;
    if (probe(fd, F_GETLK, locked)) return locked;
    return false;
}

LockWait namedWait(const LockWait& wait, const std::string& name) {
    LockWait named(wait.seconds);
    if (wait.onWait) {
        named.onWait = [onWait = wait.onWait, name](const std::string& notice) { onWait(name + " " + notice); };
    }
    return named;
}

LockOutcome lockImage(int fd, bool exclusive, const LockWait& wait, int& errorNumber) {
    // The clock is read only once a lock is found taken: the common run takes it at once.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool flockHeld = false;
    bool told = false;
    for (;;) {
        if (!flockHeld) {
            int r = tryFlock(fd, exclusive);
            if (r < 0) {
                errorNumber = errno;
                return LockOutcome::failed;
            }
            flockHeld = r == 1;
        }
        if (flockHeld && !byteRangeLockedElsewhere(fd)) return LockOutcome::held;
        auto now = std::chrono::steady_clock::now();
        if (!deadline) deadline = now + std::chrono::seconds(wait.seconds);
        if (now >= *deadline) break;
        if (!told && wait.onWait) wait.onWait(waitNotice(wait.seconds));
        told = true;
        std::this_thread::sleep_for(pollInterval);
    }
    if (flockHeld) ::flock(fd, LOCK_UN);
    return LockOutcome::busy;
}

}  // namespace stampel::host
