#include "ContactSupportWindowController.h"

#include "FloatingWindowLevel.h"
#include "MainView.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"
#include "WindowScreenFit.h"

#include <QApplication>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

const QString ContactSupportWindowController::frameAutosaveName =
    QStringLiteral("ContactSupportWindowFrameAutosave");

namespace {
// The least of the window's height on a screen too small for it: the logo and a few lines.
constexpr int kSmallestHeight = 160;
} // namespace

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
    // The screens keep their size; where the screen is smaller the window is shorter, opens at
    // the top of the screen's free area and its content scrolls, so every button can be reached.
    auto* scrollArea = new QScrollArea(window.get());
    scrollArea->setObjectName(QStringLiteral("ContactSupportScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setWidgetResizable(true);
    auto* root = new MainView(std::move(environment), scrollArea);
    scrollArea->setWidget(root);
    layout->addWidget(scrollArea);
    window->setFixedSize(MainView::viewWidth, MainView::viewHeight);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    WindowFrameAutosave::setFrameAutosaveName(window.get(), ContactSupportWindowController::frameAutosaveName,
                                              defaults);
    const int scrollBar = scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    WindowScreenFit::keepInside(window.get(), QSize(MainView::viewWidth, kSmallestHeight),
                                QSize(scrollBar, scrollBar));
    // Not the main window's transient: the main window would then count as an ancestor of the
    // window's sheets and be blocked by them too. Its level is set before it is first mapped:
    // the window manager reads it from the first map.
    FloatingWindowLevel::keepFloating(window.get());
    return std::make_unique<ContactSupportWindowController>(std::move(window), root);
}
