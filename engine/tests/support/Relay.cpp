#include "Relay.h"

#include "Loopback.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>

namespace qrv::test {

namespace {

// Closes with a reset, as a server that goes away abruptly.
void closeAbruptly(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

} // namespace

Relay::Relay(int targetPort) : targetPort_(targetPort) {
    listenFd_ = qrvtest::bindLoopback(SOCK_STREAM, port_);
    ::listen(listenFd_, 16);
    ::pipe2(wakeFds_, O_CLOEXEC);
    ::pipe2(gateFds_, O_CLOEXEC);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

Relay::~Relay() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    char wake = 0;
    (void)!::write(wakeFds_[1], &wake, 1);
    acceptor_.join();
    openGate();
    cut();
    for (auto& t : pumps_) {
        t.join();
    }
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    ::close(gateFds_[0]);
    ::close(gateFds_[1]);
}

void Relay::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void Relay::cut() {
    std::lock_guard lock(mutex_);
    // The pumps close their own ends once woken; held connections have no pump.
    for (int fd : relayed_) {
        ::shutdown(fd, SHUT_RDWR);
    }
    for (int fd : held_) {
        closeAbruptly(fd);
    }
    held_.clear();
}

int Relay::accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool Relay::waitForAccepted(int n, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return accepted_ >= n; });
}

void Relay::openGate() {
    char open = 0;
    (void)!::write(gateFds_[1], &open, 1);
}

int Relay::open() {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Relay::waitForOpenAtMost(int n, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return open_ <= n; });
}

bool Relay::waitAtGate(int client) {
    // POLLRDHUP sees the client close without taking the bytes it sent meanwhile.
    pollfd fds[2] = {{client, POLLRDHUP, 0}, {gateFds_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) >= 0) {
        if (fds[0].revents != 0) {
            return false;
        }
        if (fds[1].revents != 0) {
            return true;
        }
    }
    return false;
}

void Relay::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (closing_) {
            closeAbruptly(client);
            return;
        }
        ++accepted_;
        cv_.notify_all();
        if (mode_ == Mode::Reset) {
            closeAbruptly(client);
            continue;
        }
        if (mode_ == Mode::Hold) {
            held_.push_back(client);
            continue;
        }
        int server = targetPort_ ? connectTo(targetPort_) : -1;
        if (server < 0) {
            closeAbruptly(client);
            continue;
        }
        relayed_.push_back(client);
        relayed_.push_back(server);
        ++open_;
        pumps_.emplace_back(
            [this, client, server, gated = mode_ == Mode::Gate] { pump(client, server, gated); });
    }
}

void Relay::pump(int client, int server, bool gated) {
    char buffer[16384];
    bool open = !gated || waitAtGate(client);
    while (open) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2 && open; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            int to = fds[i].fd == client ? server : client;
            for (ssize_t done = 0; got > 0 && done < got;) {
                ssize_t sent = ::send(to, buffer + done, size_t(got - done), MSG_NOSIGNAL);
                if (sent <= 0) {
                    got = -1;
                    break;
                }
                done += sent;
            }
            open = got > 0;
        }
    }
    std::lock_guard lock(mutex_);
    relayed_.erase(std::remove_if(relayed_.begin(), relayed_.end(),
                                  [&](int fd) { return fd == client || fd == server; }),
                   relayed_.end());
    closeAbruptly(client);
    closeAbruptly(server);
    --open_;
    cv_.notify_all();
}

} // namespace qrv::test
