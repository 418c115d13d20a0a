#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// The contact-support screens' texts and figures, as pure functions of their inputs.
namespace support {

using QueryItem = QPair<QString, QString>;

// A progress ratio the screens can show: NaN reads as 0, the rest is held to [0, 1].
double boundedProgress(double progress);

// The upload's sub-line, in 1,048,576-byte "MB" and 1,073,741,824-byte "GB":
// "(125 MB / 500 MB)", "(512 MB / 1.00 GB)", "(1.50 GB / 3.00 GB)"; "" for an empty file.
QString sizeText(std::uint64_t fileSize, double progress);

// The ring's percentage: whole per cent, truncated ("99%" for 0.999).
QString percentText(double progress);

// The turning ring's angle in degrees for a moment given in seconds since 1 January 2001 UTC:
// one clockwise turn every 2 seconds.
double ringAngle(double secondsSinceReferenceDate);
double secondsSinceReferenceDate(qint64 msecsSinceEpoch);

// The additional files' footer: "<n> MB / 1 GB" in 1,000,000-byte units, "1 GB / 1 GB" from
// 1,000,000,000 bytes on, where the footer also turns red.
QString totalSizeText(qint64 totalFileSize);
bool totalSizeIsNearLimit(qint64 totalFileSize);

// One query item per form field, in the fields' order.
QList<QueryItem> queryItems(const QMap<QString, QString>& fields);

// The support desk's new-request page with the form fields and then, last, the logs' link as
// "az_06184841818336". Names and values keep only RFC 3986's unreserved characters unencoded,
// so a "+" reaches the desk as a plus and not as a blank. Nothing when no address can be formed.
std::optional<QUrl> newRequestUrl(const QUrl& page, const std::optional<QMap<QString, QString>>& fields,
                                  const std::optional<QUrl>& logsLink);

} // namespace support
