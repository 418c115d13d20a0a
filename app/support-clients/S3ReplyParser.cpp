/*
 * Extracts what the upload needs from the object-storage service's XML answers: the upload id from
 * a multipart start, and whether a completion was stored. Both parsers read only the root's direct
 * children, take the first match of each wanted name and skip every other child. They then read to
 * the end, so malformed XML anywhere rejects the whole answer.
 */
#include "S3ReplyParser.h"

#include <QXmlStreamReader>

namespace {

// Reads to the end so that a document broken after the wanted element still counts as broken.
bool readsToEnd(QXmlStreamReader& reader) {
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return !reader.hasError();
}

} // namespace

std::optional<QString> S3ReplyParser::uploadIdFromReply(const QByteArray& body) {
    QXmlStreamReader reader(body);
    // An empty or non-XML body has no root element and yields none.
    if (!reader.readNextStartElement()) {
        return std::nullopt;
    }
    std::optional<QString> uploadId;
    while (reader.readNextStartElement()) {
        // A later UploadId is skipped like any other child, so the first one wins.
        if (!uploadId && reader.name() == QLatin1String("UploadId")) {
            uploadId = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!readsToEnd(reader)) {
        return std::nullopt;
    }
    return uploadId;
}

S3ReplyParser::CompletionOutcome S3ReplyParser::completionOutcomeFromReply(const QByteArray& body) {
    const CompletionOutcome unreadable{false, QStringLiteral("The service's answer to the completion "
                                                             "could not be read.")};
    QXmlStreamReader reader(body);
    if (!reader.readNextStartElement()) {
        return unreadable;
    }
    // The root is kept because the outcome is decided by it only after the whole document has been
    // checked.
    const QString root = reader.name().toString();
    QString code;
    QString message;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Code") && code.isEmpty()) {
            code = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (reader.name() == QLatin1String("Message") && message.isEmpty()) {
            message = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!readsToEnd(reader)) {
        return unreadable;
    }
    if (root == QLatin1String("CompleteMultipartUploadResult")) {
        return {true, {}};
    }
    if (root == QLatin1String("Error") && !code.isEmpty()) {
        // For example, <Code>X</Code> with <Message>Y</Message> gives "X: Y", and without a
        // message just "X".
        return {false, message.isEmpty() ? code : code + QStringLiteral(": ") + message};
    }
    // An Error root without a Code, or any other root, counts as unreadable.
    return unreadable;
}
