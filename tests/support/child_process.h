#pragma once
// Runs a program as a child process, the way a user's shell would: in a session of its own, so
// that it has no controlling terminal and reads no keys, with standard input from /dev/null and
// its standard output and standard error captured.

#include <sys/types.h>

#include <string>
#include <vector>

namespace stampel::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child ended on a signal or did not start
    int signal = 0;     // the signal that ended it, else 0
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments argv (searched along PATH when it has no slash) and waits.
// Each env entry "NAME=value" is set in the child's environment, a bare "NAME" removed.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// As runProcess, but with standard output on outFd (a closed pipe, /dev/full); out stays empty.
ProcessResult runProcessWithOutputOn(int outFd, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env = {});

// Starts argv[0] with output thrown away; returns its process id (-1 on failure).
pid_t spawnProcess(const std::vector<std::string>& argv);

// Waits for a process that spawnProcess started: its exit code and signal (out and err empty).
ProcessResult waitForProcess(pid_t pid);

// SIGKILLs pid and reaps it; true when it was still running (it had not exited yet).
bool killAndReap(pid_t pid);

}  // namespace stampel::test
