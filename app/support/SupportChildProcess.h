#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// One child process of the diagnostics collector, run on the calling thread: an argument list
// (no shell), no terminal on its standard input, its standard output handed to a sink in
// chunks as it comes and its standard error kept in part for the log. The wait is polled in
// short slices so a stop request or the time limit ends it: our end of the pipes is closed
// first (a child running as another user, which we may not signal, then dies on its next
// write), then SIGTERM, then SIGKILL two seconds later.
class SupportChildProcess {
public:
    // Takes a chunk of standard output; false stops the child (the data could not be kept).
    using Sink = std::function<bool(const char* data, qint64 size)>;

    struct Options {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        // Files the child creates are readable by the user only.
        bool privateFiles = false;
        std::chrono::milliseconds limit = std::chrono::minutes(10);
        std::function<bool()> shouldStop;
        Sink output;
    };

    struct Result {
        bool started = false;
        // Ended by a stop request or the time limit rather than on its own.
        bool stopped = false;
        bool timedOut = false;
        bool crashed = false;
        int exitStatus = -1;
        qint64 outputBytes = 0;
        // The start of standard error, or why the program did not start.
        QString errorText;
    };

    static Result run(const Options& options);

    // How much of standard error is kept.
    static constexpr qsizetype maximumErrorBytes = 4096;
};
