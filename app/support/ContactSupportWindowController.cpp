#include "ContactSupportWindowController.h"

#include "MainView.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Floating while the program is active, at the normal level while another program is: a
// stays-on-top hint switched with the program's state. No transient parent: the main window
// would then count as an ancestor of the window's own sheets and be blocked by them too. The
// hint goes to the native window as it is, so a shown window is not hidden and shown again.
void followApplicationState(QWidget* window, Qt::ApplicationState state) {
    const bool floating = state == Qt::ApplicationActive;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle()) {
        handle->setFlags(flags);
    }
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
        // Before the window is mapped: the window manager reads its level from the first map.
        followApplicationState(window_.get(), QGuiApplication::applicationState());
        window_->show();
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
