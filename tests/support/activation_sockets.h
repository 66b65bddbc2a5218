#pragma once
// The directories that libnbd's socket activation makes for the qemu-nbd it starts
// (/tmp/libnbdXXXXXX holding sock). The program removes its own as soon as its connection
// stands; a run killed before that leaves it behind, and the test that killed it removes it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace stampel::test {

// The activation directories still on the disk whose socket a process of process group
// `group` has bound or holds. Call it with the group stopped (SIGSTOP), so that none is made meanwhile.
std::vector<std::string> activationSocketDirsOf(pid_t group);

// The processes of process group `group` but its leader that have not ended: the qemu-nbd
// that a run started.
std::vector<pid_t> followersOf(pid_t group);

// Removes such a directory and the socket in it, when they are still there.
void removeActivationSocketDir(const std::string& dir);

}  // namespace stampel::test
