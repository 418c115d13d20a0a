#include "TerminationSignals.h"

#include "QRVLogController.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the live watcher's pipe, or -1; and one bit per watched signal already
// received. All that the handler touches.
std::atomic<int> pipeWriteEnd{-1};
std::atomic<unsigned> receivedSignals{0};
// The actions a watcher gone while quitting left in place of; the next watcher puts them back.
struct sigaction leftActions[std::size(TerminationSignals::watched)] = {};

unsigned bitOf(int signalNumber) {
    for (std::size_t i = 0; i < std::size(TerminationSignals::watched); ++i) {
        if (TerminationSignals::watched[i] == signalNumber) {
            return 1u << i;
        }
    }
    return 0;
}

extern "C" void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    const unsigned bit = bitOf(signalNumber);
    if (receivedSignals.fetch_or(bit) & bit) {
        // The same signal again: the sender insists, or the quitting hangs. Delivered with its
        // default action as soon as this handler returns.
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        sigaction(signalNumber, &defaultAction, nullptr);
        raise(signalNumber);
        errno = saved;
        return;
    }
    const int fd = pipeWriteEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: with the pipe full, the signals already in it say enough.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

QString signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QString::number(signalNumber);
    }
}

} // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::install() {
    int ends[2];
    if (pipeWriteEnd.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(ends[0], ends[1]));
}

TerminationSignals::TerminationSignals(int readEnd, int writeEnd) : readEnd_(readEnd), writeEnd_(writeEnd) {
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    // However the quitting starts (a signal, the Quit item), the teardown after the event loop
    // still removes a run's files: the signals stay handled through it.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    }
    receivedSignals.store(0);
    pipeWriteEnd.store(writeEnd_);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the signal only asks the event loop to quit.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        sigaction(watched[i], nullptr, &previous_[i]);
        // Still ours: left by a watcher that went while quitting.
        if (previous_[i].sa_handler == onTerminationSignal) {
            previous_[i] = leftActions[i];
        }
        // A signal the program was started to ignore stays ignored: nohup's SIGHUP, say.
        if (previous_[i].sa_handler != SIG_IGN) {
            sigaction(watched[i], &action, nullptr);
        }
    }
}

TerminationSignals::~TerminationSignals() {
    pipeWriteEnd.store(-1);
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        if (quitting_ || announced_) {
            leftActions[i] = previous_[i];
        } else {
            sigaction(watched[i], &previous_[i], nullptr);
        }
    }
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::readPipe() {
    unsigned char numbers[16];
    const auto count = ::read(readEnd_, numbers, sizeof numbers);
    if (count <= 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int number = numbers[i];
        QRVLogController::sharedLogController().logMessage(
            announced_ ? QStringLiteral("%1 while quitting").arg(signalName(number))
                       : QStringLiteral("Quitting on %1").arg(signalName(number)),
            2, false);
        // Signals that came together, or after the first, ask for the same quitting.
        if (!announced_) {
            announced_ = true;
            quitting_ = true;
            emit received(number);
        }
    }
}
