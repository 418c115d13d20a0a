// The session's end as the program receives it: signals sent to the process itself with kill(2).
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <vector>

namespace {

// As a desktop session starts the program: a shell may have started the tests ignoring some.
void defaultActions() {
    for (const int number : TerminationSignals::watched) {
        std::signal(number, SIG_DFL);
    }
}

// Runs the event loop; a loop that does not end on its own ends with 7.
int runEventLoop() {
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(10000);
    return QCoreApplication::exec();
}

} // namespace

// systemd stops a login session with SIGTERM and then SIGHUP: the second lands while the program
// quits on the first, and again once the watcher is gone, while the program tears down. Neither
// ends the process; the event loop ends normally, once.
TEST(TerminationSignals, AnotherSignalWhileQuittingIsHandledToTheEnd) {
    const struct {
        const char* name;
        int first;
        int second;
        int third;
    } rows[] = {
        {"TERM, then HUP, then INT", SIGTERM, SIGHUP, SIGINT},
        {"HUP, then TERM, then INT", SIGHUP, SIGTERM, SIGINT},
        {"INT, then TERM, then HUP", SIGINT, SIGTERM, SIGHUP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        defaultActions();
        auto watcher = TerminationSignals::install();
        ASSERT_NE(watcher, nullptr);
        std::vector<int> announced;
        QObject::connect(watcher.get(), &TerminationSignals::received, [&announced](int number) {
            announced.push_back(number);
            QCoreApplication::quit();
        });
        QObject whileQuitting;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &whileQuitting,
                         [&row] { ::kill(::getpid(), row.second); });
        QTimer::singleShot(0, [&row] { ::kill(::getpid(), row.first); });
        EXPECT_EQ(runEventLoop(), 0);
        EXPECT_EQ(announced, std::vector<int>{row.first});
        watcher.reset();
        // The teardown after the event loop: still handled.
        ::kill(::getpid(), row.third);
        struct sigaction action = {};
        sigaction(row.third, nullptr, &action);
        EXPECT_NE(action.sa_handler, SIG_DFL);
    }
    defaultActions();
}

// A watcher that goes before any quitting puts the old actions back; one the program was started
// to ignore stays ignored throughout.
TEST(TerminationSignals, WithoutQuittingTheOldActionsComeBack) {
    defaultActions();
    std::signal(SIGHUP, SIG_IGN);
    {
        auto watcher = TerminationSignals::install();
        ASSERT_NE(watcher, nullptr);
        EXPECT_EQ(TerminationSignals::install(), nullptr) << "one watcher per process";
        struct sigaction action = {};
        sigaction(SIGHUP, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
        sigaction(SIGTERM, nullptr, &action);
        EXPECT_NE(action.sa_handler, SIG_DFL);
    }
    struct sigaction action = {};
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigaction(SIGHUP, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    defaultActions();
}

// The same signal a second time ends a program whose quitting hangs, at once and by that signal.
TEST(TerminationSignalsDeathTest, TheSameSignalAgainEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        EXPECT_EXIT(
            {
                defaultActions();
                auto watcher = TerminationSignals::install();
                // The quitting hangs: the event loop goes on after the first signal.
                QObject::connect(watcher.get(), &TerminationSignals::received,
                                 [](int received) { ::kill(::getpid(), received); });
                QTimer::singleShot(0, [number] { ::kill(::getpid(), number); });
                std::exit(runEventLoop() == 7 ? 3 : 4);
            },
            testing::KilledBySignal(number), "");
    }
}
