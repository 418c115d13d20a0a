#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The support folder's name: "yyMMdd-HHmm_<computer>_<application>_<random>" without blanks.
// The computer and application parts go into a path and a public link as they are, so only
// letters, digits, "." and "-" are kept, at most 63 of them. The random part (10 to 15 letters
// and digits) is what keeps a public link from being guessed.
class SupportFolderName {
public:
    // 64 random bits per call.
    using RandomSource = std::function<quint64()>;

    static QString make(const QDateTime& localNow, const QString& computerName,
                        const QString& applicationName, const RandomSource& random);

    static QString datePart(const QDateTime& localNow);
    static QString safeComponent(const QString& text);
    static QString randomSuffix(const RandomSource& random);
    // A uniform draw below bound (> 0) without modulo bias: multiply-and-reject.
    static quint64 uniformBelow(quint64 bound, const RandomSource& random);
    // QRandomGenerator::system().
    static RandomSource systemRandom();

    static constexpr int maximumComponentLength = 63;
};
