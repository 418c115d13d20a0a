#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qrv::test {

// A TCP relay of the test's own on a free loopback port, in front of a real server. It passes
// each connection on both ways; on the test's word it cuts every open connection (a server
// that drops its publisher) and treats new ones as a server that is gone (resets them), that
// no longer answers (holds them and sends nothing) or that holds its handshake back until the
// test lets it pass (gates them). It counts the connections the client still holds open.
// Every wait is bounded.
class Relay {
public:
    enum class Mode { Forward, Reset, Hold, Gate };

    // targetPort 0: nothing behind the relay (only Reset and Hold make sense then).
    explicit Relay(int targetPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    // How new connections are treated from now on.
    void setMode(Mode mode);
    // Closes every connection open now, both ways.
    void cut();
    // Connections accepted so far, and a bounded wait until there are at least n.
    int accepted();
    bool waitForAccepted(int n, std::chrono::milliseconds bound);
    // Lets gated connections pass, and every later one in Gate mode.
    void openGate();
    // Relayed or gated connections that neither side has closed yet, and a bounded wait until
    // there are at most n.
    int open();
    bool waitForOpenAtMost(int n, std::chrono::milliseconds bound);

private:
    void acceptLoop();
    void pump(int client, int server, bool gated);
    // Waits until the gate opens (true) or the client closes (false).
    bool waitAtGate(int client);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int gateFds_[2] = {-1, -1}; // readable once the gate is open
    int port_ = 0;
    int targetPort_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    Mode mode_ = Mode::Forward;
    int accepted_ = 0;
    int open_ = 0;
    bool closing_ = false;
    std::vector<int> relayed_; // both ends of every relayed connection (its pump closes them)
    std::vector<int> held_;    // held connections, closed by cut()
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

} // namespace qrv::test
