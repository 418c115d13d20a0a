#include "TerminationSignals.h"

#include "QRVLogController.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the live watcher's pipe, or -1: all that the handler touches.
std::atomic<int> pipeWriteEnd{-1};

extern "C" void onTerminationSignal(int signalNumber) {
    const int saved = errno;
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
    pipeWriteEnd.store(writeEnd_);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the signal only asks the event loop to quit.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        sigaction(watched[i], nullptr, &previous_[i]);
        // A signal the program was started to ignore stays ignored: nohup's SIGHUP, say.
        if (previous_[i].sa_handler != SIG_IGN) {
            sigaction(watched[i], &action, nullptr);
        }
    }
}

TerminationSignals::~TerminationSignals() {
    restoreActions();
    pipeWriteEnd.store(-1);
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::restoreActions() {
    if (restored_) {
        return;
    }
    restored_ = true;
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        sigaction(watched[i], &previous_[i], nullptr);
    }
}

void TerminationSignals::readPipe() {
    unsigned char numbers[16];
    const auto count = ::read(readEnd_, numbers, sizeof numbers);
    // Signals that came together, or after the first, ask for the same quitting.
    if (count <= 0 || restored_) {
        return;
    }
    restoreActions();
    const int first = numbers[0];
    QRVLogController::sharedLogController().logMessage(
        QStringLiteral("Quitting on %1").arg(signalName(first)), 2, false);
    emit received(first);
}
