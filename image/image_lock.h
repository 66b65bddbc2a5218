#pragma once
// The advisory lock on an open image, taken the way mtools does (flock), and the check for the
// byte-range locks that emulators such as QEMU hold on their images.

#include <functional>
#include <string>

#include "image/lock_timeout.h"

namespace stampel::host {

// How long to wait for another program's lock on an image, and who is told when a wait
// begins: onWait gets "is locked by another program; waiting up to 30 seconds", for the
// caller to put after its own name of the image.
struct LockWait {
    LockWait(int seconds = defaultLockTimeoutSeconds) : seconds(seconds) {}  // implicit: a number of seconds is a wait
    int seconds;
    std::function<void(const std::string& notice)> onWait;
};

// The same wait, its notice put after name: "C: disk.img is locked by another program; ...".
LockWait namedWait(const LockWait& wait, const std::string& name);

enum class LockOutcome { held, busy, failed };

// Takes a flock on fd, exclusive or shared, retrying until the wait's seconds have passed (0:
// one attempt); then makes sure that no other process holds a byte-range (OFD or POSIX) lock
// on the file. The wait's onWait is called once, before the first pause. errorNumber is set
// for failed.
LockOutcome lockImage(int fd, bool exclusive, const LockWait& wait, int& errorNumber);

// True when another open file description holds a byte-range lock anywhere on the file.
bool byteRangeLockedElsewhere(int fd);

}  // namespace stampel::host
