#include "TestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qrv::test {

namespace {

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv) {
        out.push_back(const_cast<char*>(a.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

std::optional<int> tryReap(pid_t pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r != pid) {
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::optional<TestProcess> TestProcess::start(const std::vector<std::string>& argv,
                                              const std::string& stdoutPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args = argvPointers(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::nullopt;
    }
    return TestProcess(pid);
}

TestProcess::TestProcess(TestProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

TestProcess::~TestProcess() {
    stop();
}

std::optional<int> TestProcess::waitFor(std::chrono::milliseconds timeout) {
    if (status_ || pid_ < 0) {
        return status_;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if ((status_ = tryReap(pid_))) {
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TestProcess::stop() {
    if (pid_ < 0 || status_) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!waitFor(std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        waitFor(std::chrono::seconds(3));
    }
}

RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args = argvPointers(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    RunResult result;
    if (rc != 0) {
        close(fds[0]);
        result.output = "could not start " + argv[0];
        return result;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<int> status;
    char buf[4096];
    while (true) {
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            result.output.append(buf, size_t(n));
        }
        if (status && n == 0) {
            break;
        }
        if (!status) {
            status = tryReap(pid);
        }
        if (!status && std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            status = -1;
        }
        if (!status || n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (status && n < 0 && errno == EAGAIN) {
            // The child ended; anything it wrote has been read once the pipe reports EOF.
            continue;
        }
    }
    close(fds[0]);
    result.status = *status;
    return result;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool tcpPortListening(int port) {
    // Read from the kernel's table: a probing connection would use up a one-shot listener.
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) {
        return false;
    }
    char line[512];
    bool found = false;
    unsigned localPort = 0, state = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, " %*d: %*x:%x %*x:%*x %x", &localPort, &state) == 2 && int(localPort) == port &&
            state == 0x0A) {
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace qrv::test
