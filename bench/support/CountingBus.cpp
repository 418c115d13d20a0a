/*
 * Serves a Unix socket at <folder>/bus from a detached thread that accepts each connection, counts
 * it and closes it at once. startCountingBus returns the address in bus form, and busConnections
 * reads the running count.
 */
#include "CountingBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bench {

namespace {
// Atomic because the accept thread increments it while other threads read it.
std::atomic<int> gBusConnections{0};
} // namespace

std::string startCountingBus(const std::string& folder) {
    const std::string path = folder + "/bus";
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of overflowing it.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(server, 16) != 0) {
        std::perror("counting bus");
        std::exit(2);
    }
    // The detached thread keeps accepting until accept fails.
    std::thread([server] {
        for (;;) {
            const int client = accept(server, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            ++gBusConnections;
            close(client);
        }
    }).detach();
    return "unix:path=" + path;
}

int busConnections() {
    return gBusConnections.load();
}

} // namespace bench
