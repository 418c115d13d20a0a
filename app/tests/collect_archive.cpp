// collect_archive: one collection of the support archive from the command line, with the
// product's services on a test bundle. Prints the archive, the cancelled flag and the form
// fields; exits 0 when an archive was made.
#include "Profiler.h"
#include "QuorvelServices.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Collects one support archive.");
    parser.addHelpOption();
    const QCommandLineOption date("date", "Incident, local time (yyyy-MM-ddTHH:mm); none: no logs.", "when");
    const QCommandLineOption dest("dest", "Folder for the support folder and archive (default: temporary).",
                                  "folder");
    const QCommandLineOption sysroot("sysroot", "System root for the system report.", "folder", "/");
    const QCommandLineOption journal("journal-file", "Journal file for journalctl --file.", "file");
    const QCommandLineOption additional("additional", "An additional file (repeatable).", "file");
    const QCommandLineOption zip("zip", "The zip program.", "program", "/usr/bin/zip");
    const QCommandLineOption compressAll("compress-all", "Compress media and archives too.");
    parser.addOptions({date, dest, sysroot, journal, additional, zip, compressAll});
    parser.process(app);

    std::optional<QDateTime> incident;
    if (parser.isSet(date)) {
        // The text is read as ISO 8601; a value that does not parse ends the run with status 2
        // before anything is collected, and without --date the incident stays empty.
        incident = QDateTime::fromString(parser.value(date), Qt::ISODate);
        if (!incident->isValid()) {
            std::fprintf(stderr, "collect_archive: --date takes yyyy-MM-ddTHH:mm\n");
            return 2;
        }
    }
    // The preferences live in a temporary folder removed on exit, so a run keeps no settings.
    QTemporaryDir defaultsDir;
    UserDefaults defaults(defaultsDir.filePath("prefs.ini"));
    const SendaroServices services(shelltest::bundleWith(), defaults,
                                   std::make_shared<shelltest::SilentCenter>());

    Profiler::Environment env;
    env.services = &services;
    env.systemRoot = parser.value(sysroot);
    env.zipProgram = parser.value(zip);
    if (parser.isSet(compressAll)) {
        // An empty list of stored suffixes means every file is compressed, media and archives
        // included.
        env.zipStoredSuffixes.clear();
    }
    env.log = [](int level, const QString& message) {
        std::fprintf(stderr, "%d %s\n", level, qPrintable(message));
    };
    if (parser.isSet(journal)) {
        // journalctl reads the given file, and escalation is never attempted for it.
        env.journalArguments = {"--file", parser.value(journal)};
        env.escalation = JournalExporter::Escalation::Never;
    }
    QList<QUrl> files;
    for (const auto& path : parser.values(additional)) {
        files << QUrl::fromLocalFile(path);
    }
    std::optional<QUrl> destination;
    if (parser.isSet(dest)) {
        destination = QUrl::fromLocalFile(parser.value(dest));
    }
    auto profiler = Profiler::create(incident, files, destination, env);
    // The status stays 1 unless the callback runs and an archive was made.
    int status = 1;
    profiler->run(
        {}, [&](std::optional<QUrl> archive, std::optional<Profiler::FormFields> fields, bool cancelled) {
            std::printf("archive: %s\ncancelled: %d\n", archive ? qPrintable(archive->toLocalFile()) : "",
                        cancelled ? 1 : 0);
            // The condition tests fields first, so with no fields the default iterator is never
            // compared or read.
            for (auto it = fields ? fields->cbegin() : Profiler::FormFields::const_iterator{};
                 fields && it != fields->cend(); ++it) {
                std::printf("%s=%s\n", qPrintable(it.key()), qPrintable(it.value()));
            }
            status = archive ? 0 : 1;
            // Quitting makes exec return, so main ends only after the callback has printed
            // everything.
            app.quit();
        });
    app.exec();
    return status;
}
