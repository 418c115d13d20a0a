// Start-up of the program: the application object, its delegate with the main window, then the
// event loop.
#include "SendaroMain.h"

#include "AppDelegate.h"
#include "QuitAfterFirstPaint.h"
#include "QuorvelApplication.h"

#include <QMainWindow>
#include <QTimer>

namespace {

// QRV_TEST_QUIT_AFTER: "first-show" quits once the main window has painted for the first time
// (start-up measurements); a number of milliseconds quits that long after the window is shown.
void installQuitAfter(const QString& value, QWidget* window) {
    if (value == u"first-show") {
        QuitAfterFirstPaint::install(window);
        return;
    }
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (ok && ms >= 0) {
        QTimer::singleShot(ms, qApp, &QCoreApplication::quit);
    }
}

} // namespace

int runSendaro(int& argc, char** argv) {
    const auto options = SendaroLaunchOptions::fromEnvironment();
    const QString quitAfter = qEnvironmentVariable("QRV_TEST_QUIT_AFTER");

    auto app = SendaroApplication::create(argc, argv, options);
    AppDelegate delegate(*app);
    app->finishLaunching();
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    if (!quitAfter.isEmpty()) {
        installQuitAfter(quitAfter, delegate.window());
    }
    return app->exec();
}
