/*
 * Holds one upload part's byte range and payload, with the payload's SHA-1 kept beside it. The
 * one-argument setter hashes on the calling thread; the two-argument one takes a digest computed
 * elsewhere.
 */
#include "QRVBackblazeUploadPart.h"

#include <QCryptographicHash>

QRVBackblazeUploadPart::QRVBackblazeUploadPart(uint64_t partNumber, ByteRange bytesRange)
    : partNumber_(partNumber), bytesRange_(bytesRange) {}

void QRVBackblazeUploadPart::setPartData(const QByteArray& value) {
    setPartData(value, SHA1ChecksumForData(value));
}

void QRVBackblazeUploadPart::setPartData(const QByteArray& value, const QString& sha1) {
    partData_ = value;
    SHA1String_ = sha1;
}

QString QRVBackblazeUploadPart::SHA1ChecksumForData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}
