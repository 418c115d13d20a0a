#include "WindowFrameAutosave.h"

#include "UserDefaults.h"
#include "WindowFrameText.h"
#include "WindowScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, QString name, UserDefaults& defaults)
    : QObject(window), window_(window), name_(std::move(name)), defaults_(defaults) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &WindowFrameAutosave::saveNow);
    window->installEventFilter(this);
    // Quitting closes no window: the frame is kept on the way out too.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (window_ && window_->isVisible()) {
                saveNow();
            }
        });
    }
}

WindowFrameAutosave* WindowFrameAutosave::setFrameAutosaveName(QWidget* window, const QString& name,
                                                               UserDefaults& defaults) {
    if (auto* old = of(window)) {
        delete old;
    }
    auto* helper = new WindowFrameAutosave(window, name, defaults);
    helper->setObjectName(QStringLiteral("frameAutosave"));
    helper->restored_ = helper->restore();
    if (!helper->restored_) {
        centre(window);
    }
    // A frame kept from a larger screen, or saved partly outside, comes back whole on this one.
    WindowScreenFit::keepInside(window);
    return helper;
}

WindowFrameAutosave* WindowFrameAutosave::of(const QWidget* window) {
    return window ? window->findChild<WindowFrameAutosave*>(QStringLiteral("frameAutosave"),
                                                            Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool WindowFrameAutosave::restore() {
    const auto frame = parseWindowFrame(defaults_.stringForKey(name_));
    if (!frame) {
        return false;
    }
    // A frame must keep a visible part on some screen, or the window could not be reached.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry().intersected(*frame);
        onScreen = onScreen || (visible.width() >= 40 && visible.height() >= 20);
    }
    if (!onScreen) {
        return false;
    }
    const bool fixedSize = window_->minimumSize() == window_->maximumSize();
    window_->move(frame->topLeft());
    if (!fixedSize) {
        window_->resize(frame->size().expandedTo(window_->minimumSize()).boundedTo(window_->maximumSize()));
    }
    return true;
}

void WindowFrameAutosave::centre(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
    // A window taller or wider than the screen keeps its title bar and its buttons within reach.
    WindowScreenFit::keepInside(window);
}

void WindowFrameAutosave::saveNow() {
    saveTimer_.stop();
    if (!window_) {
        return;
    }
    // The frame's position (what move() takes) and the content's size (what resize() takes).
    const QString text = windowFrameText(QRect(window_->pos(), window_->size()));
    // An unchanged frame costs no write (the file is synced to disk on every write).
    if (defaults_.stringForKey(name_) == text) {
        return;
    }
    defaults_.setObject(text, name_);
    defaults_.synchronize();
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) {
                saveTimer_.start();
            }
            break;
        case QEvent::Close:
        case QEvent::Hide:
            if (saveTimer_.isActive() || event->type() == QEvent::Close) {
                saveNow();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
