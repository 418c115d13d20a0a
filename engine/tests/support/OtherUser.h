#pragma once

// Acting as another user of the machine (the test runs as root, as CI does), and under another
// umask.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <memory>
#include <string>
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

// Another user who opened a file for writing while it let them, and keeps that descriptor, as a
// chmod does not take it away: a child process as kOtherUser, of the given group (another
// account may have this user's primary group as its own), that opens path for writing at once
// and writes through that very descriptor whenever asked.
class HeldWriteDescriptor {
public:
    explicit HeldWriteDescriptor(const std::string& path, gid_t group = kOtherUser) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            int result = 255;
            const auto tell = [&] { return ::write(fromChild[1], &result, sizeof result) == sizeof result; };
            if (::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(kOtherUser) == 0) {
                const int fd = ::open(path.c_str(), O_WRONLY);
                result = fd >= 0 ? 0 : errno;
                tell();
                // Each request: a length, then the bytes that replace what the file holds.
                size_t size = 0;
                while (fd >= 0 && readAll(toChild[0], &size, sizeof size)) {
                    std::string text(size, '\0');
                    if (!readAll(toChild[0], text.data(), size)) {
                        break;
                    }
                    result = ::ftruncate(fd, 0) == 0 &&
                                     ::pwrite(fd, text.data(), size, 0) == static_cast<ssize_t>(size)
                                 ? 0
                                 : errno;
                    if (!tell()) {
                        break;
                    }
                }
            } else {
                tell();
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        requests_ = toChild[1];
        answers_ = fromChild[0];
        if (child_ < 0 || !readAll(answers_, &opened_, sizeof opened_)) {
            opened_ = -1;
        }
    }
    ~HeldWriteDescriptor() {
        ::close(requests_);
        ::close(answers_);
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    HeldWriteDescriptor(const HeldWriteDescriptor&) = delete;
    HeldWriteDescriptor& operator=(const HeldWriteDescriptor&) = delete;

    // 0 when the other user opened the file for writing, else the errno of the refusal (255: the
    // child could not become that user).
    int opened() const { return opened_; }
    // Makes text the whole content of the file behind the descriptor: 0, or the errno.
    int writeThrough(const std::string& text) {
        const size_t size = text.size();
        int result = -1;
        if (opened_ != 0 || ::write(requests_, &size, sizeof size) != sizeof size ||
            ::write(requests_, text.data(), size) != static_cast<ssize_t>(size) ||
            !readAll(answers_, &result, sizeof result)) {
            return -1;
        }
        return result;
    }

private:
    static bool readAll(int fd, void* into, size_t size) {
        auto* at = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t n = ::read(fd, at, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            at += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    pid_t child_ = -1;
    int requests_ = -1;
    int answers_ = -1;
    int opened_ = -1;
};

// A file of this user's that another user got into while it let them: opened for writing at mode
// `mode` by kOtherUser of `writersGroup`, who then replaces `from` by `to` in it through that
// descriptor (their server goes in); with secondNameThenChmod the user then makes it 0644 again,
// and it has a second name at `second`. The writer keeps the descriptor; nullptr when a step
// failed.
struct WriterAlreadyIn {
    mode_t mode;
    gid_t writersGroup;
    bool secondNameThenChmod;
};
inline std::unique_ptr<HeldWriteDescriptor> letWriterIn(const WriterAlreadyIn& how, const std::string& path,
                                                        const std::string& second, const std::string& from,
                                                        const std::string& to) {
    if (::chown(path.c_str(), ::geteuid(), ::getegid()) != 0 || ::chmod(path.c_str(), how.mode) != 0) {
        return nullptr;
    }
    auto writer = std::make_unique<HeldWriteDescriptor>(path, how.writersGroup);
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const size_t at = text.find(from);
    if (writer->opened() != 0 || at == std::string::npos ||
        writer->writeThrough(text.replace(at, from.size(), to)) != 0) {
        return nullptr;
    }
    if (how.secondNameThenChmod &&
        (::chmod(path.c_str(), 0644) != 0 || ::link(path.c_str(), second.c_str()) != 0)) {
        return nullptr;
    }
    return writer;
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
