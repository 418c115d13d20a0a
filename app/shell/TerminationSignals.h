#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <iterator>
#include <memory>

// The end of the desktop session reaches the program as a signal: SIGTERM at log-out and
// shut-down, SIGHUP when its session or terminal goes, SIGINT from Ctrl+C. Left to their default
// action they would end the process on the spot, leaving a run's files behind. While a watcher
// lives, the handler only writes the signal's number into a pipe; the event loop reads it and
// announces the first one, so the program quits through its own path. A session that ends sends
// more than one of them (SIGTERM, then SIGHUP): the others are handled as well, until the process
// has ended, its teardown after the event loop included. Only the same signal a second time ends
// the process at once, for a program whose quitting hangs. A signal that the program was started
// to ignore stays ignored.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int watched[] = {SIGTERM, SIGHUP, SIGINT};

    // One watcher per process: nullptr while another lives or when the pipe cannot be made.
    static std::unique_ptr<TerminationSignals> install();
    // Puts back the actions the signals had before, unless the program is quitting: then the
    // signals stay handled until the process ends.
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    TerminationSignals(int readEnd, int writeEnd);
    void readPipe();

    int readEnd_;
    int writeEnd_;
    struct sigaction previous_[std::size(watched)] = {};
    bool announced_ = false;
    bool quitting_ = false;
    QSocketNotifier* notifier_ = nullptr;
};
