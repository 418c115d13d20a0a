/*
 * Builds the main window with a PresetsViewController as its central widget, and finds that
 * controller again from such a window.
 */
#include "PresetsMainWindow.h"

#include "PresetsViewController.h"

std::unique_ptr<QMainWindow> makeMainWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Sendaro"));
    // The window owns the controller through Qt parenting, so it is destroyed with the window.
    auto* presets = new PresetsViewController(window.get());
    presets->setObjectName(QStringLiteral("presetsViewController"));
    window->setCentralWidget(presets);
    window->resize(520, 560);
    return window;
}

PresetsViewController* presetsViewControllerOf(QMainWindow* window) {
    // Null for a null window or a central widget of another type.
    return window ? qobject_cast<PresetsViewController*>(window->centralWidget()) : nullptr;
}
