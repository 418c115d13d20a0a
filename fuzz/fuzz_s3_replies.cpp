// Object-storage answers from the network: any bytes must read without a crash; an UploadId is
// never empty-handed for a stored completion, and a completion that is not stored always says why.
#include "S3ReplyParser.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto uploadId = S3ReplyParser::uploadIdFromReply(body);
    if (uploadId && !body.contains("UploadId")) {
        std::abort();
    }
    const auto outcome = S3ReplyParser::completionOutcomeFromReply(body);
    if (outcome.stored != outcome.error.isEmpty()) {
        std::abort();
    }
    if (outcome.stored && !body.contains("CompleteMultipartUploadResult")) {
        std::abort();
    }
    return 0;
}
