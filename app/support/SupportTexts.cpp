/*
 * Pure helpers for the contact-support screens. They clamp progress, format upload and attachment
 * sizes, work out the spinning ring's angle from the clock and assemble the desk's new-request
 * address with encoded query items.
 */
#include "SupportTexts.h"

#include <cmath>

namespace support {

namespace {

constexpr double megabyte = 1048576.0;
constexpr double gigabyte = 1073741824.0;
// 1 January 2001 00:00 UTC in seconds since the Unix epoch.
constexpr double referenceDateSinceEpoch = 978307200.0;
constexpr const char* logsLinkField = "az_06184841818336";

// toPercentEncoding leaves only letters, digits, "-", ".", "_" and "~" as they are, so "+" becomes
// "%2B" and a blank becomes "%20".
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

double boundedProgress(double progress) {
    if (std::isnan(progress)) {
        return 0.0;
    }
    return std::clamp(progress, 0.0, 1.0);
}

// For fileSize 524,288,000 and progress 0.25, the total is 0.49 GB, which is below 1, so sent is
// 125 MiB and the text reads "(125 MB / 500 MB)".
QString sizeText(std::uint64_t fileSize, double progress) {
    if (fileSize == 0) {
        return {};
    }
    const double total = static_cast<double>(fileSize);
    const double sent = total * boundedProgress(progress);
    const double totalGB = total / gigabyte;
    const double sentMB = sent / megabyte;
    if (totalGB < 1.0) {
        return QString::asprintf("(%.0f MB / %.0f MB)", sentMB, total / megabyte);
    }
    const double sentGB = sent / gigabyte;
    // Once the total reaches 1 GB, the sent part is still shown in MB until it too reaches 1 GB.
    const QString first =
        sentGB >= 1.0 ? QString::asprintf("%.2f GB", sentGB) : QString::asprintf("%.0f MB", sentMB);
    return QStringLiteral("(") + first + QString::asprintf(" / %.2f GB)", totalGB);
}

QString percentText(double progress) {
    // Truncation keeps "100%" for exactly 1.0 only; 0.999 gives 99.9, which becomes 99.
    const auto percent = static_cast<long long>(std::trunc(boundedProgress(progress) * 100.0));
    return QString::asprintf("%lld%%", percent);
}

// Only the position within each 2-second period matters: 3.5 s leaves 1.5, and 1.5 / 2 × 360 gives
// 270°.
double ringAngle(double secondsSinceReferenceDate) {
    return 360.0 * (std::fmod(secondsSinceReferenceDate, 2.0) / 2.0);
}

double secondsSinceReferenceDate(qint64 msecsSinceEpoch) {
    return static_cast<double>(msecsSinceEpoch) / 1000.0 - referenceDateSinceEpoch;
}

QString totalSizeText(qint64 totalFileSize) {
    if (totalSizeIsNearLimit(totalFileSize)) {
        return QStringLiteral("1 GB / 1 GB");
    }
    // Integer division rounds down, so 999,999,999 bytes still shows "999 MB / 1 GB".
    return QString::number(totalFileSize / 1000000) + QStringLiteral(" MB / 1 GB");
}

bool totalSizeIsNearLimit(qint64 totalFileSize) {
    return totalFileSize >= 1000000000;
}

QList<QueryItem> queryItems(const QMap<QString, QString>& fields) {
    QList<QueryItem> items;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        items.append({it.key(), it.value()});
    }
    return items;
}

std::optional<QUrl> newRequestUrl(const QUrl& page, const std::optional<QMap<QString, QString>>& fields,
                                  const std::optional<QUrl>& logsLink) {
    // A relative or malformed page gives nothing rather than a partial address.
    if (!page.isValid() || page.isRelative()) {
        return std::nullopt;
    }
    QList<QueryItem> items;
    if (fields) {
        items = queryItems(*fields);
    }
    if (logsLink) {
        items.append({QString::fromLatin1(logsLinkField), logsLink->toString(QUrl::FullyEncoded)});
    }
    QUrl url = page;
    // With no items, the page is returned as it is, including any query it already has.
    if (items.isEmpty()) {
        return url;
    }
    QStringList pairs;
    for (const auto& [name, value] : items) {
        pairs << encoded(name) + u'=' + encoded(value);
    }
    // setQuery replaces any query already on the page. StrictMode makes a malformed query
    // invalidate the URL, which the next check turns into nothing.
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

} // namespace support
