// Answers of the B2 service: any bytes must read without a crash, a success must be an HTTP 200
// with a body, and an address read as usable must never be one a token may not go to.
#include "B2Replies.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

const char* const keys[] = {"apiUrl",
                            "authorizationToken",
                            "recommendedPartSize",
                            "uploadUrl",
                            "fileId",
                            "absoluteMinimumPartSize",
                            "status",
                            "code"};

void readEveryKey(const QJsonObject& object) {
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        B2Replies::string(object, name);
        if (const auto value = B2Replies::integer(object, name); value && !object.value(name).isDouble()) {
            std::abort();
        }
        QUrl url;
        if (!B2Replies::readServiceURL(object, name, url)) {
            const QString scheme = url.scheme().toLower();
            if (!B2Replies::isServiceURL(url) ||
                (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the reply's kind: no HTTP reply, 200, or another status.
    const std::optional<int> status = data[0] % 3 == 0   ? std::nullopt
                                      : data[0] % 3 == 1 ? std::optional<int>(200)
                                                         : std::optional<int>(400 + data[0] % 104);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const auto reply = B2Replies::read(status, body, std::nullopt);
    if (reply.success && (status != 200 || body.isEmpty() || reply.error)) {
        std::abort();
    }
    readEveryKey(reply.object);
    if (status && *status != 200) {
        const qrv::Error error = B2Replies::serviceError(*status, body);
        if (error.code != *status || error.domain != B2Replies::errorDomain) {
            std::abort();
        }
    }
    return 0;
}
