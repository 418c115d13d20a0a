#include "ContactSupportWindowController.h"

#include "FloatingWindowLevel.h"
#include "MainView.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include <QApplication>
#include <QVBoxLayout>

const QString ContactSupportWindowController::frameAutosaveName =
    QStringLiteral("ContactSupportWindowFrameAutosave");

ContactSupportWindowController::ContactSupportWindowController(std::unique_ptr<QWidget> window,
                                                               MainView* root)
    : window_(std::move(window)), root_(root) {}

ContactSupportWindowController::~ContactSupportWindowController() = default;

void ContactSupportWindowController::showWindow() {
    // A minimized window still counts as visible: it is brought back, not only raised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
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
    // Not the main window's transient: the main window would then count as an ancestor of the
    // window's sheets and be blocked by them too. Its level is set before it is first mapped:
    // the window manager reads it from the first map.
    FloatingWindowLevel::keepFloating(window.get());
    return std::make_unique<ContactSupportWindowController>(std::move(window), root);
}
