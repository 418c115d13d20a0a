#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrvtest {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to a free port of a loopback address;
// the port goes to `port`. -1 (port 0) when no socket can be bound.
inline int bindLoopback(int type, int& port, const char* host = "127.0.0.1") {
    port = 0;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t length = sizeof addr;
    if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// A loopback port where nothing listens. A TCP port stays bound, never listening, until the test
// program ends: a port released at once could be taken by a server of a test running beside it,
// and a connection to this one is refused. A UDP port is only bound for a moment (a bound one
// would take the datagrams sent to it).
inline int closedLoopbackPort(int type = SOCK_STREAM) {
    int port = 0;
    const int fd = bindLoopback(type, port);
    if (fd >= 0 && type != SOCK_STREAM) {
        ::close(fd);
    }
    return port;
}

} // namespace qrvtest
