#pragma once

#include "QRVExport.h"

#include <memory>
#include <mutex>
#include <string>

// Receives what a logger writes. `caller` is the description of the object that logged.
class QRV_EXPORT QRVQueryLoggerProtocol {
public:
    virtual ~QRVQueryLoggerProtocol() = default;
    virtual void didLogWithMessage(const std::string& message, const std::string& caller, int level,
                                   bool show) = 0;
};

// Writes "Caller: <caller> -> <message>" to the system log, then tells its delegate. Values of
// credentials (access_token, refresh_token, client_secret, code, token) and the secrets of every
// live streaming engine are replaced in every message before it goes anywhere.
// Levels: 0 critical, 1 warning, 3 debug; `show` asks the receiver to show the message.
class QRV_EXPORT QRVQueryLogger {
public:
    void logWithMessage(const std::string& message, const std::string& caller, int level, bool show);
    void warnWithMessage(const std::string& message, const std::string& caller, bool show);
    void criticalWarningWithMessage(const std::string& message, const std::string& caller);
    void debugWithMessage(const std::string& message, const std::string& caller);

    // Not owned: the delegate must outlive the logger or be reset first.
    QRVQueryLoggerProtocol* delegate() const;
    void setDelegate(QRVQueryLoggerProtocol* delegate);

private:
    mutable std::mutex mutex_;
    QRVQueryLoggerProtocol* delegate_ = nullptr;
};
