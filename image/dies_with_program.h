#pragma once
// A child process that must not outlive this program: a server started for the run that waits
// for its one client would otherwise wait for ever, holding what it serves, when this program
// is killed before it connects.

namespace stampel::host {

// While an object of this type lives, every process that this program forks is killed
// (SIGKILL) when the thread that forked it ends, this program's end among them; the mark is
// kept across the child's exec. Only for forks made by a library while the object lives: the
// mark is set in the child between fork and exec, by a fork handler.
class ForksDieWithProgram {
public:
    ForksDieWithProgram();
    ~ForksDieWithProgram();
    ForksDieWithProgram(const ForksDieWithProgram&) = delete;
    ForksDieWithProgram& operator=(const ForksDieWithProgram&) = delete;
};

}  // namespace stampel::host
