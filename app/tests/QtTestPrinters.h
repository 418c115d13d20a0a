#pragma once

// How GoogleTest prints Qt's texts, byte arrays and addresses in a failure message: as quoted
// text rather than the bytes of the object. The build puts this header in front of every
// translation unit of the program's test suites, so that all of them print these types alike.
// Lists (QStringList, QList<QUrl>) and optionals print through these too.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <ostream>
#include <string_view>

namespace qrvtest {

// Quoted, with quotes, backslashes and control characters escaped; other bytes as they are, so
// that UTF-8 text reads as text.
inline void printQuoted(std::string_view bytes, std::ostream* os) {
    *os << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *os << '\\' << c;
        } else if (c == '\n') {
            *os << "\\n";
        } else if (c == '\t') {
            *os << "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            *os << escaped;
        } else {
            *os << c;
        }
    }
    *os << '"';
}

} // namespace qrvtest

inline void PrintTo(const QString& text, std::ostream* os) {
    const QByteArray utf8 = text.toUtf8();
    qrvtest::printQuoted(std::string_view(utf8.constData(), std::size_t(utf8.size())), os);
}

// A byte array can hold a whole file: the first bytes, then its size.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    constexpr qsizetype shown = 256;
    qrvtest::printQuoted(std::string_view(bytes.constData(), std::size_t(qMin(bytes.size(), shown))), os);
    if (bytes.size() > shown) {
        *os << "... (" << bytes.size() << " bytes)";
    }
}

// An invalid address has no text of its own: its error says what is wrong.
inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << (url.isValid() ? "QUrl(" : "invalid QUrl(");
    PrintTo(url.isValid() ? url.toString(QUrl::FullyEncoded) : url.errorString(), os);
    *os << ')';
}
