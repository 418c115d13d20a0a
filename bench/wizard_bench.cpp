// The wizard's heavy steps for bench/run-wizard.sh:
//   wizard_bench copy OUT SOURCE...   the copy phase of a new support folder, SOURCE... attached
//   wizard_bench zip FILE             the folder zipper on FILE's bytes
//   wizard_bench start                only the program's start, to take from the timings above
// Folders come from the environment the script sets.
#include "Zipper.h"
#include "wizard/Profiler.h"

#include "QuorvelServices.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <iostream>

namespace {

struct Answers : wizard::ProfilerDelegate_Protocol {
    QVariantMap applicationInfo() override { return {{"bundleName", "Velloria"}, {"bundleVersion", "1.0"}}; }
};

Bundle benchBundle() {
    return Bundle(
        QVariantMap{{"CFBundleName", "Sendaro"}, {"CFBundleIdentifier", "com.quorvelmedia.Velloria"}});
}

int copy(const QStringList& args) {
    const QString out = args.value(0);
    QDir().mkpath(out);
    UserDefaults defaults(QDir(out).filePath(QStringLiteral("../bench-prefs.ini")));
    SendaroServices services(benchBundle(), defaults);
    Answers answers;
    wizard::Profiler profiler(&answers, services);
    profiler.setFilesInvolved(args.mid(1));
    profiler.copySupportFolderSources(out, true, {}, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

int zip(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return 2;
    }
    bool result = false;
    const auto archive = Zipper::zip(in.readAll(), QStringLiteral("clip.bin"), &result);
    if (!archive) {
        return 1;
    }
    std::cout << archive->size() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A plain core application: the copies and the zipper need no window system, and a GUI
    // application's start-up (its platform plugin and fonts) would be timed with them.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QStringLiteral("copy") && args.size() >= 3) {
        return copy(args.mid(1));
    }
    if (args.value(0) == QStringLiteral("zip") && args.size() == 2) {
        return zip(args[1]);
    }
    if (args.value(0) == QStringLiteral("start") && args.size() == 1) {
        return 0;
    }
    std::cerr << "usage: wizard_bench copy OUT SOURCE... | zip FILE | start\n";
    return 2;
}
