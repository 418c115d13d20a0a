#pragma once

// Acting as another user of the machine (the test runs as root, as CI does), and under another
// umask.

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrvtest {

// No user of the test machine has this id.
constexpr uid_t kOtherUser = 54321;

// Runs fn in a child process as kOtherUser (and its group); fn's result (0 to 255), or -1 when
// the child could not become that user or did not end normally.
inline int asOtherUser(const std::function<int()>& fn) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(255);
        }
        ::_exit(fn());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The umask for a scope.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

} // namespace qrvtest
