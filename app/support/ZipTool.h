#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Zips a folder's contents (not the folder itself) into an archive with the zip tool: links are
// stored as links (-y; following them could loop or take in files from outside the folder),
// and the archive is created readable by the user only. An archive that zip leaves behind after
// a failure or a stop is removed. zip writes through a link that stands at the archive's name and
// keeps its temporary file beside it: the archive's folder must be one that no other user can
// write, such as a private temporary folder.
class ZipTool {
public:
    enum class Outcome {
        Archived,
        // Some files could not be read (zip's status 18): the archive holds the rest.
        ArchivedWithWarnings,
        Failed,
        Stopped,
    };

    struct Options {
        QString zipProgram = QStringLiteral("/usr/bin/zip");
        // Names ending so are stored without compression: they are compressed already.
        QStringList storedSuffixes;
        std::function<bool()> shouldStop;
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        int exitStatus = -1;
        QString errorText;
        bool hasArchive() const {
            return outcome == Outcome::Archived || outcome == Outcome::ArchivedWithWarnings;
        }
    };

    // The suffixes of media and archives that compress no further.
    static QStringList defaultStoredSuffixes();

    static Result zipFolderContents(const QString& folder, const QString& archive, const Options& options);
};
