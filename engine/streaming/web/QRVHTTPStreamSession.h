#pragma once

#include "QRVExport.h"
#include "SerialQueue.h"
#include "Url.h"

#include <functional>
#include <memory>
#include <optional>

// Probes an HTTP media URL: a HEAD request first, FFmpeg when no response comes back.
class QRV_EXPORT QRVHTTPStreamSession {
public:
    // answered, live (not seekable), last-modified date (seconds since 2001-01-01 UTC) and whether
    // the content type fits a media stream.
    using CompletionHandler = std::function<void(bool answered, bool live, std::optional<double> lastModified,
                                                 bool contentTypeFits)>;

    QRVHTTPStreamSession();
    ~QRVHTTPStreamSession();

    double requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    bool cancelTaskAsSoonAsDataArrived() const { return cancelTaskAsSoonAsDataArrived_; }
    void setCancelTaskAsSoonAsDataArrived(bool v) { cancelTaskAsSoonAsDataArrived_ = v; }

    // Runs the probe on the session's queue and calls the handler there. Only http and https
    // URLs are probed (redirects followed, certificates verified); any other scheme answers
    // "not answered" at once without touching the network.
    void openStreamURL(const qrv::Url& url, CompletionHandler completionHandler);

private:
    double requestTimeout_ = 10.0;
    bool cancelTaskAsSoonAsDataArrived_ = false;
    std::unique_ptr<qrv::SerialQueue> queue_;
};
