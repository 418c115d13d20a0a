#include "ContactSupportWindowController.h"

#include "MainView.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QWidget* programMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible()) {
            return main;
        }
    }
    return nullptr;
}

// Floating above the program's own main window only: a transient parent, which the window
// manager keeps above it, where an always-on-top flag would also cover other programs.
void followApplicationState(QWidget* window, Qt::ApplicationState state) {
    QWindow* handle = window->windowHandle();
    if (!handle) {
        return;
    }
    QWidget* main = state == Qt::ApplicationActive ? programMainWindow() : nullptr;
    handle->setTransientParent(main && main != window ? main->windowHandle() : nullptr);
}

} // namespace

const QString ContactSupportWindowController::frameAutosaveName =
    QStringLiteral("ContactSupportWindowFrameAutosave");

ContactSupportWindowController::ContactSupportWindowController(std::unique_ptr<QWidget> window,
                                                               MainView* root)
    : window_(std::move(window)), root_(root) {}

ContactSupportWindowController::~ContactSupportWindowController() = default;

void ContactSupportWindowController::showWindow() {
    if (!window_->isVisible()) {
        window_->show();
        followApplicationState(window_.get(), QGuiApplication::applicationState());
    }
    window_->raise();
    window_->activateWindow();
}

std::unique_ptr<ContactSupportWindowController>
ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
    const QuorvelServices& services) {
    return makeContactSupportWindowController(services.userDefaults(),
                                              ContactSupportEnvironment::from(services));
}

std::unique_ptr<ContactSupportWindowController>
ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
    UserDefaults& defaults, ContactSupportEnvironment environment) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("ContactSupportWindow"));
    window->setWindowTitle(QStringLiteral("Contact Quorvel Support"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new MainView(std::move(environment), window.get());
    layout->addWidget(root);
    window->setFixedSize(MainView::viewWidth, MainView::viewHeight);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    WindowFrameAutosave::setFrameAutosaveName(window.get(), ContactSupportWindowController::frameAutosaveName,
                                              defaults);
    // The window is the context: the connection goes away with it.
    QWidget* raw = window.get();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, raw,
                     [raw](Qt::ApplicationState state) { followApplicationState(raw, state); });
    return std::make_unique<ContactSupportWindowController>(std::move(window), root);
}
