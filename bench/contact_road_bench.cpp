// contact_road_bench --sysroot DIR --journal-file FILE --additional FILE... | --ring
// The contact road as a user takes it, offscreen: Just Now, the additional files, "New Ticket",
// then collection, zip and upload to the B2 service of the QRV_B2_* variables until the next
// steps show. Prints the wall time, the peak RSS and the longest gap between 16 ms ticks of the
// main thread. With --ring: the CPU used over 10 s by the collecting face's turning ring against
// the same window without it.
#include "AdditionalFilesView.h"
#include "BackblazeUploader.h"
#include "ContactSupportWindowController.h"
#include "CustomButton.h"
#include "FileDialogPanel.h"
#include "IncidentInfoView.h"
#include "MainView.h"
#include "ProfilingProgressView.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The process's CPU seconds (user + system) from /proc/self/stat.
double cpuSeconds() {
    // Returns 0.0 when the stat file cannot be opened; otherwise the whole single line is read at
    // once.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QByteArray line = stat.readAll();
    // The process name sits in parentheses and may itself hold spaces or parentheses, so the split
    // starts two characters past the last ')', skipping ") ". For "1234 (my prog) S 1 ...", the
    // fields begin "S", "1", ...
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 of the whole line.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // Turns ticks into seconds with the kernel's tick rate; for example, 250 ticks at 100 per
    // second is 2.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs a nested event loop so timers and paints keep going for ms milliseconds. It returns the CPU
// seconds used per measured wall second as a percentage of one core; for example, 0.05 s of CPU
// over 10 s is 0.5.
double cpuShareOver(int ms) {
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - before) / (clock.elapsed() / 1000.0) * 100.0;
}

// The baseline window has the same size and is hidden before the ring's window shows, so the two
// figures differ only by the ProfilingProgressView.
int ring() {
    QWidget idle;
    idle.resize(260, 260);
    idle.show();
    const double idleShare = cpuShareOver(10000);
    idle.hide();
    QWidget window;
    window.resize(260, 260);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new ProfilingProgressView({}, false, &window));
    window.show();
    const double ringShare = cpuShareOver(10000);
    std::printf("ring: %.2f %% of a core over 10 s (idle window: %.2f %%)\n", ringShare, idleShare);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built, because the platform plugin is chosen at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption sysroot("sysroot", "System root.", "folder", "/");
    const QCommandLineOption journal("journal-file", "Journal file.", "file");
    const QCommandLineOption additional("additional", "An additional file (repeatable).", "file");
    const QCommandLineOption ringOption("ring", "Measure the turning ring's CPU.");
    parser.addOptions({sysroot, journal, additional, ringOption});
    // process() ends the program on an unknown option or a missing option value.
    parser.process(app);
    // The ring measurement returns before any of the contact road is built, so the other options
    // are ignored with --ring.
    if (parser.isSet(ringOption)) {
        return ring();
    }

    // A throwaway home keeps preferences written during the road apart from the user's; the folder
    // and its prefs.ini are removed when home leaves scope.
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("prefs.ini")));
    const SendaroServices services(Bundle::mainBundle(), defaults);
    ContactSupportEnvironment environment = ContactSupportEnvironment::from(services);
    environment.addresses =
        SupportAddresses::from(Bundle::mainBundle(), QUrl(QStringLiteral("http://127.0.0.1:9")));
    // Each value is an empty string when its variable is unset.
    environment.b2Settings.authorizeURL = qEnvironmentVariable("QRV_B2_AUTHORIZE_URL");
    environment.b2Settings.credential = qEnvironmentVariable("QRV_B2_CREDENTIAL");
    environment.b2Settings.bucketID = qEnvironmentVariable("QRV_B2_BUCKET_ID");
    environment.b2Settings.downloadBaseURL = qEnvironmentVariable("QRV_B2_DOWNLOAD_URL");
    environment.profilerEnvironment.systemRoot = parser.value(sysroot);
    // With a journal file, the export reads that file and never escalates. Without one, the
    // journal arguments and escalation stay as ContactSupportEnvironment::from set them.
    if (parser.isSet(journal)) {
        environment.profilerEnvironment.journalArguments = {QStringLiteral("--file"), parser.value(journal)};
        environment.profilerEnvironment.escalation = JournalExporter::Escalation::Never;
    }
    auto controller =
        ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(defaults, environment);
    controller->showWindow();
    MainView* main = controller->mainView();
    // Drives the views straight to the incident form, as the user would reach it.
    main->setSupportOption(SupportOption::contactSupport);
    main->setSupportViewState(SupportViewState::incidentInfo);
    IncidentInfoView* form = main->incidentInfoView();
    form->selectDateOption(DateOption::justNow);
    for (const QString& path : parser.values(additional)) {
        form->additionalFilesView()->addFile(QUrl::fromLocalFile(path));
    }
    // addFile may refuse a path, so the counts are compared. A refused file then fails with status
    // 2 instead of timing a smaller archive.
    if (form->additionalFiles().size() != parser.values(additional).size()) {
        std::fprintf(stderr, "contact_road_bench: an additional file was refused\n");
        return 2;
    }

    // The main thread's pulse: the longest gap between two 16 ms ticks.
    QElapsedTimer pulse;
    // longestGapAt holds the wall time at which the longest gap ended, for placing it against the
    // phase times.
    qint64 longestGap = 0;
    qint64 longestGapAt = 0;
    QElapsedTimer wall;
    QTimer ticks;
    ticks.setInterval(16);
    // Each tick measures the time since the previous tick. A stall of the main thread delays the
    // tick, so a 200 ms block shows as a gap near 200 ms instead of 16.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 gap = pulse.restart();
        if (gap > longestGap) {
            longestGap = gap;
            longestGapAt = wall.elapsed();
        }
    });
    // When each phase began, to place the longest gap.
    QString phase = QStringLiteral("collecting");
    QStringList phases;
    // wall, pulse and ticks start together just before the click, so the gaps and the phase times
    // count from the same moment.
    wall.start();
    pulse.start();
    ticks.start();
    form->newTicketButton()->click();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The tests run from the latest phase to the earliest, so next steps win even while an
        // uploader task remains. When none of the three holds, the phase keeps its last value,
        // "collecting" at first.
        const QString now = form->isShowingNextSteps()                 ? QStringLiteral("next steps")
                            : !form->uploader()->activeTasks().empty() ? QStringLiteral("uploading")
                            : form->isZipping()                        ? QStringLiteral("zipping")
                                                                       : phase;
        if (now != phase) {
            phases << QStringLiteral("%1 at %2 ms").arg(now).arg(wall.elapsed());
            phase = now;
        }
        // Quits when next steps show, or when no progress shows and no profiler remains, meaning
        // the road ended without next steps. The check after exec tells the two apart.
        if (form->isShowingNextSteps() || (!form->isShowingProgress() && !form->profiler())) {
            app.quit();
        }
    });
    poll.start();
    app.exec();
    const double seconds = wall.elapsed() / 1000.0;
    // The run fails with status 1 unless next steps are showing and carry a logs URL.
    if (!form->isShowingNextSteps() || !form->nextStepsView()->inputs().logsURL) {
        std::fprintf(stderr, "contact_road_bench: the road did not reach the next steps with a link\n");
        return 1;
    }
    // On Linux, ru_maxrss is the whole process's peak in KiB, including Qt's start-up.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "contact road: %.2f s wall, peak RSS %ld KiB, longest main-thread gap %lld ms (ending at %lld ms; "
        "%s)\n",
        seconds, usage.ru_maxrss, static_cast<long long>(longestGap), static_cast<long long>(longestGapAt),
        qPrintable(phases.join(QStringLiteral(", "))));
    std::printf("link: %s\n", form->nextStepsView()->inputs().logsURL->toEncoded().constData());
    return 0;
}
