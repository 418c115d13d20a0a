#pragma once

#include "QRVExport.h"
#include "QRVQueryLogger.h"
#include "QRVWebServiceSettings.h"
#include "QRVWebTransport.h"
#include "SerialQueue.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One name=value pair of a query or a form body; a nil value writes the bare name.
struct QRV_EXPORT QRVQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QRVQueryItem&) const = default;
};

// Why a request gave no usable answer.
enum class QRVQueryErrorKind {
    none,       // an answer with a 2xx status (its JSON may still be absent: an empty body)
    badURL,     // the address could not be parsed; nothing was sent
    notAllowed, // plain http to a host that is not loopback; nothing was sent
    transport,  // refused, reset, cut short or otherwise failed on the wire
    timeout,    // connect or total timeout
    tls,        // certificate not trusted, wrong name or handshake failed
    tooLarge,   // the body passed 8 MiB
    httpStatus, // a status outside 2xx (403 included, whose body is still handed on)
    notJSON,    // a 2xx answer whose body is not JSON
};

struct QRV_EXPORT QRVQueryResult {
    long status = 0;
    std::optional<nlohmann::json> json;
    QRVQueryErrorKind errorKind = QRVQueryErrorKind::none;
};

// One request in full: what requestWithURL builds, plus headers and form bodies.
struct QRV_EXPORT QRVWebRequest {
    std::string url;
    std::string method = "GET";
    std::vector<QRVQueryItem> queryItems;          // replace any query of `url`, in order
    std::optional<nlohmann::json> body;            // sent as JSON
    std::optional<std::vector<QRVQueryItem>> form; // sent form-encoded instead of a JSON body
    std::vector<std::string> headers;              // "Name: value", after the Content-Type
};

class QRV_EXPORT QRVQueryHandlerDelegate {
public:
    virtual ~QRVQueryHandlerDelegate() = default;
    virtual void message(const std::string& message, const std::string& caller, int level, bool show) = 0;
};

// The request primitive of every web client: sends a request, parses the JSON answer and hands
// it to the completion on the handler's own serial queue, so the completions of one handler
// never overlap. Handlers are owned by std::shared_ptr (std::make_shared); a request in flight
// keeps its handler alive until its completion has run.
class QRV_EXPORT QRVQueryHandler : public QRVQueryLoggerProtocol,
                                   public std::enable_shared_from_this<QRVQueryHandler> {
public:
    using JSONCompletion = std::function<void(std::optional<nlohmann::json>)>;
    using ResultCompletion = std::function<void(const QRVQueryResult&)>;

    // Takes a copy of QRVWebServiceSettings::shared().
    QRVQueryHandler();
    ~QRVQueryHandler() override;

    QRVQueryHandler(const QRVQueryHandler&) = delete;
    QRVQueryHandler& operator=(const QRVQueryHandler&) = delete;

    // The class name, as it appears after "Caller: " in the log.
    virtual std::string description() const { return "QRVQueryHandler"; }

    // GET/POST/PUT/DELETE `url` with "Content-Type: application/json; charset=utf-8". The
    // completion gets the parsed answer of a 2xx or 403 status (nil when it is not JSON) and
    // nil for every other status and every failure.
    void requestWithURL(const std::string& url, const std::string& method,
                        const std::vector<QRVQueryItem>& queryItems, std::optional<nlohmann::json> body,
                        JSONCompletion completionHandler);
    // The same request; the completion also learns the status and why it failed.
    void requestResultWithURL(const std::string& url, const std::string& method,
                              const std::vector<QRVQueryItem>& queryItems, std::optional<nlohmann::json> body,
                              ResultCompletion completionHandler);
    // POST `items` form-encoded (token requests): credentials stay out of the address.
    void requestFormWithURL(const std::string& url, const std::vector<QRVQueryItem>& items,
                            JSONCompletion completionHandler);
    void requestFormResultWithURL(const std::string& url, const std::vector<QRVQueryItem>& items,
                                  ResultCompletion completionHandler);
    void performRequest(QRVWebRequest request, ResultCompletion completionHandler);

    void didLogWithMessage(const std::string& message, const std::string& caller, int level,
                           bool show) override;

    // Not retained: a delegate that has gone away receives nothing.
    std::shared_ptr<QRVQueryHandlerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QRVQueryHandlerDelegate> delegate);

    qrv::SerialQueue& requestQueue() { return *requestQueue_; }
    QRVQueryLogger& logger() { return logger_; }
    const QRVWebServiceSettings& webSettings() const { return settings_; }

    // Lower-case text for an HTTP status ("unauthorized", "server error", ...).
    static std::string localizedStringForStatusCode(long status);
    // name=value pairs joined with "&"; only RFC 3986 unreserved characters stay literal.
    static std::string encodeQueryItems(const std::vector<QRVQueryItem>& items);

protected:
    // Sends `request` and hands the raw outcome to `done` on the request queue, holding the
    // handler meanwhile. False (nothing sent) when the address is no URL.
    bool sendTransfer(qrv::web::TransferRequest request,
                      std::function<void(const qrv::web::TransferResult&)> done);
    // Runs `task` on the request queue, holding the handler meanwhile.
    void asyncOnQueue(std::function<void()> task);
    static QRVQueryErrorKind errorKindForTransfer(const qrv::web::TransferResult& result);

private:
    void handleAnswer(const qrv::web::TransferResult& result, const ResultCompletion& completion);

    QRVWebServiceSettings settings_;
    std::unique_ptr<qrv::SerialQueue> requestQueue_;
    QRVQueryLogger logger_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<QRVQueryHandlerDelegate> delegate_;
};
