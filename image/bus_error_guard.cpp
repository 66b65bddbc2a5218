#include "image/bus_error_guard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>

namespace stampel::host {

namespace {

// Where a bus error inside a guarded copy resumes; nullptr outside of one.
thread_local sigjmp_buf* activeCopy = nullptr;
struct sigaction previousAction {};
bool handlerInstalled = false;

void onBusError(int, siginfo_t*, void*) {
    if (activeCopy != nullptr) siglongjmp(*activeCopy, 1);
    // Not a fault of a guarded copy: with the earlier action back, the faulting instruction
    // runs again and the signal takes its usual course.
    ::sigaction(SIGBUS, &previousAction, nullptr);
}

void installHandler() {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // SA_NODEFER leaves SIGBUS unblocked when the handler jumps out, so the jump needs no
    // signal mask of its own (sigsetjmp without a saved mask costs no system call).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
    handlerInstalled = true;
}

}  // namespace

bool guardedCopy(std::uint8_t* out, const std::uint8_t* mapped, std::size_t n) {
    if (!handlerInstalled) installHandler();
    sigjmp_buf resume;
    if (sigsetjmp(resume, 0) != 0) {
        activeCopy = nullptr;
        return false;
    }
    activeCopy = &resume;
    // The fences keep the compiler from moving the copy out from between the two stores: it
    // knows that memcpy does not read activeCopy, but not that the signal handler does.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out, mapped, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeCopy = nullptr;
    return true;
}

}  // namespace stampel::host
