#include "QRVQueryLogger.h"

#include "LiveSecrets.h"
#include "QRVWebJSON.h"
#include "SystemLog.h"

namespace {

qrv::LogPriority priorityForLevel(int level) {
    switch (level) {
    case 0:
        return qrv::LogPriority::Error;
    case 1:
        return qrv::LogPriority::Warning;
    case 2:
        return qrv::LogPriority::Info;
    default:
        return qrv::LogPriority::Debug;
    }
}

} // namespace

void QRVQueryLogger::logWithMessage(const std::string& message, const std::string& caller, int level,
                                    bool show) {
    // A service's answer may repeat what it was sent, a live engine's secrets among it.
    const std::string safe = qrv::LiveSecrets::mask(qrv::webjson::redactText(message));
    qrv::systemLog(priorityForLevel(level), "Caller: " + caller + " -> " + safe);
    if (auto* d = delegate()) {
        d->didLogWithMessage(safe, caller, level, show);
    }
}

void QRVQueryLogger::warnWithMessage(const std::string& message, const std::string& caller, bool show) {
    logWithMessage(message, caller, 1, show);
}

void QRVQueryLogger::criticalWarningWithMessage(const std::string& message, const std::string& caller) {
    logWithMessage(message, caller, 0, true);
}

void QRVQueryLogger::debugWithMessage(const std::string& message, const std::string& caller) {
    logWithMessage(message, caller, 3, false);
}

QRVQueryLoggerProtocol* QRVQueryLogger::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void QRVQueryLogger::setDelegate(QRVQueryLoggerProtocol* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}
