#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the XML answers of the object-storage service. Qt Core only.
class S3ReplyParser {
public:
    struct CompletionOutcome {
        bool stored = false;
        // When not stored: the service's error Code and Message, or a text of our own when the
        // answer is no readable document.
        QString error;
    };

    // The text of the first "UploadId" child of the root element of a well-formed document.
    static std::optional<QString> uploadIdFromReply(const QByteArray& body);
    // A completion answer counts as stored only when its root element is
    // CompleteMultipartUploadResult: a 200 may still carry an <Error>.
    static CompletionOutcome completionOutcomeFromReply(const QByteArray& body);
};
