#pragma once

#include "FileWrapper.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Turns bytes or an in-memory tree into the bytes of a ZIP archive whose top entry is the given
// name. The work happens in a private temporary folder, never among the user's files, and the
// call blocks until the archiver has ended.
class Zipper {
public:
    using Object = std::variant<QByteArray, FileWrapper>;

    // The archive's bytes, or none when the name is not a plain file name, the input could not
    // be written or the archiver failed; result, when given, tells which.
    static std::optional<QByteArray> zip(const Object& object, const QString& fileName, bool* result);

    // Arguments of the archiver for item (a name in the working folder) into archive: recursive,
    // no extra attributes, links stored as links.
    static QStringList commandArguments(const QString& archive, const QString& item);
    // The archiver's program.
    static QString program();
};
