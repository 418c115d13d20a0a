#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace qrvtest {

struct ShellResult {
    int status = -1;    // exit status; -1 when the shell could not run or did not exit normally
    std::string output; // standard output
};

// Runs a command line through the shell, for tests whose command needs one (pipes, redirections);
// a command of plain arguments goes through qrv::test::run without a shell.
inline ShellResult runShell(const std::string& command) {
    ShellResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace qrvtest
