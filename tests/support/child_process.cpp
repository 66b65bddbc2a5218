#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace stampel::test {

namespace {

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> p;
    for (const std::string& a : argv) p.push_back(const_cast<char*>(a.c_str()));
    p.push_back(nullptr);
    return p;
}

void applyEnvironment(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        std::size_t eq = e.find('=');
        if (eq == std::string::npos) {
            unsetenv(e.c_str());
        } else {
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }
}

// In the child: a session of its own, the given descriptors as 0, 1 and 2, then exec.
[[noreturn]] void execChild(const std::vector<char*>& argv, int outFd, int errFd,
                            const std::vector<std::string>& env = {}) {
    setsid();
    applyEnvironment(env);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
}

std::string readAll(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    return text;
}

bool reap(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void decodeStatus(int status, ProcessResult& r) {
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ProcessResult r;
    std::vector<char*> p = argvPointers(argv);
    // Temporary files rather than pipes: no reader has to keep up with the child.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) execChild(p, fileno(out), fileno(err), env);
    int status = 0;
    if (!reap(pid, status)) throw std::runtime_error("waitpid failed");
    decodeStatus(status, r);
    r.out = readAll(out);
    r.err = readAll(err);
    return r;
}

ProcessResult runProcessWithOutputOn(int outFd, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    ProcessResult r;
    std::vector<char*> p = argvPointers(argv);
    std::FILE* err = std::tmpfile();
    if (err == nullptr) throw std::runtime_error("tmpfile failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) execChild(p, outFd, fileno(err), env);
    int status = 0;
    if (!reap(pid, status)) throw std::runtime_error("waitpid failed");
    decodeStatus(status, r);
    r.err = readAll(err);
    return r;
}

pid_t spawnProcess(const std::vector<std::string>& argv) {
    std::vector<char*> p = argvPointers(argv);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) execChild(p, null, null);
    close(null);
    return pid;
}

ProcessResult waitForProcess(pid_t pid) {
    ProcessResult r;
    int status = 0;
    if (!reap(pid, status)) throw std::runtime_error("waitpid failed");
    decodeStatus(status, r);
    return r;
}

bool killAndReap(pid_t pid) {
    int status = 0;
    bool running = waitpid(pid, &status, WNOHANG) == 0;
    if (running) {
        kill(pid, SIGKILL);
        if (!reap(pid, status)) throw std::runtime_error("waitpid failed");
        // It may have finished between the check and the signal.
        running = WIFSIGNALED(status);
    }
    return running;
}

}  // namespace stampel::test
