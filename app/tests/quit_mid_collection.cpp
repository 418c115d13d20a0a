// quit_mid_collection: one collection of the support archive in a program that quits as Sendaro
// does: the session's end (SIGTERM, SIGHUP, SIGINT) is the File > Quit path, QCoreApplication::quit,
// and the collector is let go as the program ends. Arguments: the system root, the journal export
// program, the zip program, then additional files. Exits with the event loop's status.
#include "Profiler.h"
#include "TerminationSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: quit_mid_collection SYSROOT JOURNAL ZIP [FILE...]\n");
        return 2;
    }
    // As a desktop session starts the program: whatever started this one, the signals that end a
    // session take their default actions until the program handles them.
    for (const int number : TerminationSignals::watched) {
        std::signal(number, SIG_DFL);
    }
    QCoreApplication app(argc, argv);
    auto endOfSession = TerminationSignals::install();
    if (!endOfSession) {
        return 3;
    }
    QObject::connect(endOfSession.get(), &TerminationSignals::received, &app, &QCoreApplication::quit);

    Profiler::Environment env;
    env.systemRoot = QString::fromLocal8Bit(argv[1]);
    env.journalProgram = QString::fromLocal8Bit(argv[2]);
    env.escalation = JournalExporter::Escalation::Never;
    env.zipProgram = QString::fromLocal8Bit(argv[3]);
    env.log = [](int level, const QString& message) {
        std::fprintf(stderr, "%d %s\n", level, qPrintable(message));
    };
    QList<QUrl> files;
    for (int i = 4; i < argc; ++i) {
        files << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    }
    // No destination: the archive stays in the collector's own folder, as the contact window's.
    auto profiler = Profiler::create(QDateTime::currentDateTime(), files, std::nullopt, env);
    profiler->run({}, [](std::optional<QUrl> archive, std::optional<Profiler::FormFields>, bool cancelled) {
        std::printf("archive: %s\ncancelled: %d\n", archive ? qPrintable(archive->toLocalFile()) : "",
                    cancelled ? 1 : 0);
        std::fflush(stdout);
    });
    return app.exec();
}
