#include "SupportChildProcess.h"

#include <QElapsedTimer>
#include <QProcess>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSliceMilliseconds = 100;
constexpr int kTermGraceMilliseconds = 2000;
constexpr qint64 kChunkBytes = 64 * 1024;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_.data(), O_CLOEXEC) != 0) {
            fds_ = {-1, -1};
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool valid() const { return fds_[0] >= 0; }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void closeRead() { closeOne(fds_[0]); }
    void closeWrite() { closeOne(fds_[1]); }

private:
    static void closeOne(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> fds_{-1, -1};
};

// Reads what is there; false at the end of the stream or on an error.
bool drain(Pipe& pipe, const std::function<void(const char*, qint64)>& take) {
    static thread_local QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    const ssize_t n = ::read(pipe.readEnd(), buffer.data(), kChunkBytes);
    if (n > 0) {
        take(buffer.constData(), n);
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    pipe.closeRead();
    return false;
}

void stopChild(QProcess& process, Pipe& out, Pipe& err) {
    out.closeRead();
    err.closeRead();
    process.terminate();
    if (!process.waitForFinished(kTermGraceMilliseconds)) {
        process.kill();
        process.waitForFinished(kTermGraceMilliseconds);
    }
}

} // namespace

SupportChildProcess::Result SupportChildProcess::run(const Options& options) {
    Result result;
    Pipe out;
    Pipe err;
    if (!out.valid() || !err.valid()) {
        result.errorText = QStringLiteral("no pipe for the child process");
        return result;
    }
    QProcess process;
    process.setProgram(options.program);
    process.setArguments(options.arguments);
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const int outFd = out.writeEnd();
    const int errFd = err.writeEnd();
    const bool privateFiles = options.privateFiles;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([outFd, errFd, privateFiles] {
        if (privateFiles) {
            ::umask(077);
        }
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
    });
    process.start();
    if (!process.waitForStarted()) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    out.closeWrite();
    err.closeWrite();

    QElapsedTimer clock;
    clock.start();
    bool sinkFailed = false;
    const auto takeOutput = [&](const char* data, qint64 size) {
        result.outputBytes += size;
        if (options.output && !options.output(data, size)) {
            sinkFailed = true;
        }
    };
    QByteArray errorBytes;
    const auto takeError = [&](const char* data, qint64 size) {
        errorBytes.append(data, std::min(size, maximumErrorBytes - errorBytes.size()));
    };
    for (;;) {
        const bool stopRequested = options.shouldStop && options.shouldStop();
        result.timedOut = std::chrono::milliseconds(clock.elapsed()) >= options.limit;
        if (stopRequested || result.timedOut || sinkFailed) {
            result.stopped = true;
            stopChild(process, out, err);
            break;
        }
        if (out.readEnd() < 0 && err.readEnd() < 0) {
            if (process.waitForFinished(kSliceMilliseconds) || process.state() == QProcess::NotRunning) {
                break;
            }
            continue;
        }
        std::array<pollfd, 2> fds{pollfd{out.readEnd(), POLLIN, 0}, pollfd{err.readEnd(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), kSliceMilliseconds) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            drain(out, takeOutput);
        }
        if (fds[1].revents != 0) {
            drain(err, takeError);
        }
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitStatus = result.crashed ? -1 : process.exitCode();
    result.errorText = QString::fromUtf8(errorBytes).trimmed();
    return result;
}
