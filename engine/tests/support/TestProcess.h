#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qrv::test {

// A child process started by a test, stopped by its process id.
class TestProcess {
public:
    // Starts argv[0] (looked up in PATH) with its standard output written to `stdoutPath`
    // (discarded when empty) and standard input from /dev/null.
    static std::optional<TestProcess> start(const std::vector<std::string>& argv,
                                            const std::string& stdoutPath = {});
    TestProcess(TestProcess&& other) noexcept;
    TestProcess& operator=(TestProcess&&) = delete;
    ~TestProcess();

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within the time, else nothing.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after a short grace period; reaps the child.
    void stop();

private:
    explicit TestProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int status = -1;    // exit status, -1 when it did not end in time (it was killed)
    std::string output; // standard output and standard error together
};

// Runs a command to its end, bounded by `timeout`.
RunResult run(const std::vector<std::string>& argv,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The value of an environment variable, empty when unset.
std::string env(const char* name);

// True when a socket listens on TCP port `port`.
bool tcpPortListening(int port);

// Looks at `done` every few milliseconds until it holds, at most for `bound`: for a state that
// tells nobody when it changes (another process's listening socket, an engine's state). Whether it
// held.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

} // namespace qrv::test
