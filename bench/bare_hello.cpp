// The reference for start-up times: the least a Qt Widgets program does to show a window.
// QRV_TEST_QUIT_AFTER=first-show quits after the first paint, as the program does; with
// BARE_HELLO_MENUS=1 it shows a main window with two menus instead of a label.
#include "QuitAfterFirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (qEnvironmentVariable("BARE_HELLO_MENUS") == u"1") {
        auto main = std::make_unique<QMainWindow>();
        main->menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&New"));
        main->menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&About"));
        main->setCentralWidget(new QLabel(QStringLiteral("Hello")));
        window = std::move(main);
    } else {
        window = std::make_unique<QLabel>(QStringLiteral("Hello"));
    }
    window->resize(560, 560);
    window->show();
    if (qEnvironmentVariable("QRV_TEST_QUIT_AFTER") == u"first-show") {
        QuitAfterFirstPaint::install(window.get());
    }
    return app.exec();
}
