#pragma once
// The advisory lock on an open image, taken the way mtools does (flock), and the check for the
// byte-range locks that emulators such as QEMU hold on their images.

namespace stampel::host {

enum class LockOutcome { held, busy, failed };

// Takes a flock on fd, exclusive or shared, retrying until timeoutSeconds have passed (0: one
// attempt); then makes sure that no other process holds a byte-range (OFD or POSIX) lock on
// the file. errorNumber is set for failed.
LockOutcome lockImage(int fd, bool exclusive, int timeoutSeconds, int& errorNumber);

// True when another open file description holds a byte-range lock anywhere on the file.
bool byteRangeLockedElsewhere(int fd);

}  // namespace stampel::host
