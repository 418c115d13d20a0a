#include "FloatingWindowLevel.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace {

constexpr const char* helperName = "qrvFloatingWindowLevel";

// Plain windows are the program's main windows, which the floating window is meant to float
// above; popups and tooltips stand above every window anyway. Every other window of the program
// (a dialog, a panel such as About, an alert, a tool window), and any modal one, must open above
// the floating window and keep the focus it takes.
bool opensAbove(const QWidget* widget) {
    if (!widget->isWindow()) {
        return false;
    }
    switch (widget->windowType()) {
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return widget->isModal();
    }
}

} // namespace

FloatingWindowLevel* FloatingWindowLevel::keepFloating(QWidget* window) {
    if (FloatingWindowLevel* existing = of(window)) {
        return existing;
    }
    return new FloatingWindowLevel(window);
}

FloatingWindowLevel* FloatingWindowLevel::of(const QWidget* window) {
    return window ? window->findChild<FloatingWindowLevel*>(helperName, Qt::FindDirectChildrenOnly) : nullptr;
}

FloatingWindowLevel::FloatingWindowLevel(QWidget* window)
    : QObject(window), window_(window), state_(QGuiApplication::applicationState()) {
    setObjectName(helperName);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        state_ = state;
        update();
    });
    // Every window of the program passes here as it is shown or hidden, before the window
    // system maps or unmaps it: the level changes first, so the new window is mapped above.
    qApp->installEventFilter(this);
    update();
}

bool FloatingWindowLevel::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
        const auto* widget = static_cast<const QWidget*>(watched);
        if (widget != window_ && opensAbove(widget)) {
            update(type == QEvent::Show ? widget : nullptr, type == QEvent::Hide ? widget : nullptr);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FloatingWindowLevel::belongsToWindow(const QWidget* dialog) const {
    for (const QWidget* owner = dialog; owner; owner = owner->parentWidget()) {
        if (owner == window_) {
            return true;
        }
    }
    // A dialog may belong to the window as its transient only.
    const QWindow* own = window_->windowHandle();
    for (const QWindow* owner = dialog->windowHandle(); owner && own; owner = owner->transientParent()) {
        if (owner == own) {
            return true;
        }
    }
    return false;
}

bool FloatingWindowLevel::windowOfTheProgramIsUp(const QWidget* shown, const QWidget* hidden) const {
    if (shown && !belongsToWindow(shown)) {
        return true;
    }
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](const QWidget* widget) {
        return widget != hidden && widget->isVisible() && opensAbove(widget) && !belongsToWindow(widget);
    });
}

void FloatingWindowLevel::update(const QWidget* shown, const QWidget* hidden) {
    if (!window_) {
        return;
    }
    const bool floating = state_ == Qt::ApplicationActive && !windowOfTheProgramIsUp(shown, hidden);
    Qt::WindowFlags flags = window_->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == floating) {
        return;
    }
    // A stays-on-top hint, given to the native window as it is: a shown window is not hidden
    // and shown again, as setWindowFlags would.
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    window_->overrideWindowFlags(flags);
    if (QWindow* handle = window_->windowHandle()) {
        handle->setFlags(flags);
    }
}
