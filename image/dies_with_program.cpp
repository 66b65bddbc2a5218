#include "image/dies_with_program.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace stampel::host {

namespace {

// The process whose forks are marked now; 0 when none are.
std::atomic<pid_t> markingParent{0};

// Runs in the child after every fork of this program.
void markForkedChild() {
    pid_t parent = markingParent.load(std::memory_order_relaxed);
    if (parent == 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the mark was set: no signal comes then, and the child
    // ends here, before it starts its program.
    if (::getppid() != parent) ::_exit(127);
}

}  // namespace

ForksDieWithProgram::ForksDieWithProgram() {
    static const int registered = ::pthread_atfork(nullptr, nullptr, markForkedChild);
    (void)registered;
    markingParent.store(::getpid(), std::memory_order_relaxed);
}

ForksDieWithProgram::~ForksDieWithProgram() { markingParent.store(0, std::memory_order_relaxed); }

}  // namespace stampel::host
