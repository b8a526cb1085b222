#pragma once
// Runs a piece of a test in a forked child that is meant to die by SIGKILL inside it, as a
// program killed midway would. The child touches nothing of the test framework and leaves by
// _exit(); it dies with the test process if that goes first.

#include <csignal>
#include <functional>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::test {

// True when `body` ran in the child and the child died by SIGKILL before it returned.
inline bool killed_inside(const std::function<void()>& body) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(3);
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace pelko::test
