// Start-up of the program: the application object, its delegate with the main window, then the
// event loop.
#include "SendaroMain.h"

#include "AppDelegate.h"
#include "QuitAfterFirstPaint.h"
#include "QuorvelApplication.h"

#include <QMainWindow>
#include <QTimer>

#include <sys/stat.h>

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

// No file or folder of the program's may be writable by another user at any moment: the files
// that Qt writes for it (the user defaults and their lock, a file saved through a temporary
// copy) are created with modes the program cannot give, so the umask takes write permission away
// from group and others for the whole process, and for the tools it starts. Who may read stays
// as the user's umask says. Before any thread exists, so no other thread reads the umask between
// the two calls.
void keepOtherUsersFromWriting() {
    const mode_t userMask = ::umask(0);
    ::umask(userMask | S_IWGRP | S_IWOTH);
}

} // namespace

int runSendaro(int& argc, char** argv) {
    keepOtherUsersFromWriting();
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
