#include "WindowScreenFit.h"

#include "WindowPropertyWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Moves a window's content to a place without counting as a placement of its own: a dialog placed
// by the helper is still centred over its parent at its next showing. QWidget::move() takes the
// frame's place by the widget's own copy of the frame margins, which may be older than the
// platform window's: the content's place is what both agree on.
void moveKeepingPlacement(QWidget* window, const QPoint& contentTopLeft) {
    const bool moved = window->testAttribute(Qt::WA_Moved);
    window->move(contentTopLeft - (window->geometry().topLeft() - window->frameGeometry().topLeft()));
    window->setAttribute(Qt::WA_Moved, moved);
}

} // namespace

WindowScreenFit::WindowScreenFit(QWidget* window, QSize smallest, QSize scrollBarsRoom)
    : QObject(window), window_(window), smallest_(smallest),
      scrollBarsRoom_(scrollBarsRoom.expandedTo({0, 0})) {
    setObjectName(QStringLiteral("screenFit"));
    if (window->minimumSize() == window->maximumSize()) {
        fixedSize_ = window->minimumSize();
    }
    window->installEventFilter(this);
    // The window manager may tell the frame's size only after the window's last move and exposure.
    if (WindowPropertyWatch* watch = WindowPropertyWatch::instance()) {
        connect(watch, &WindowPropertyWatch::propertyChanged, this, [this](WId changed) {
            if (window_ && window_->internalWinId() == changed) {
                fitIfFrameChanged();
            }
        });
    }
}

WindowScreenFit* WindowScreenFit::keepInside(QWidget* window, QSize smallest, QSize scrollBarsRoom) {
    WindowScreenFit* helper = of(window);
    if (!helper) {
        helper = new WindowScreenFit(window, smallest, scrollBarsRoom);
    } else {
        helper->smallest_ = smallest;
        helper->scrollBarsRoom_ = scrollBarsRoom.expandedTo({0, 0});
    }
    helper->fit();
    return helper;
}

WindowScreenFit* WindowScreenFit::of(const QWidget* window) {
    return window
               ? window->findChild<WindowScreenFit*>(QStringLiteral("screenFit"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

QRect WindowScreenFit::fittedFrame(const QRect& frame, const QMargins& margins, const QSize& smallest,
                                   const QRect& available) {
    const int marginsWidth = margins.left() + margins.right();
    const int marginsHeight = margins.top() + margins.bottom();
    const int width =
        std::max(std::min(frame.width(), available.width()) - marginsWidth, smallest.width()) + marginsWidth;
    const int height =
        std::max(std::min(frame.height(), available.height()) - marginsHeight, smallest.height()) +
        marginsHeight;
    // Past the right or bottom edge the frame comes back in; a frame larger than the area
    // keeps its top left corner, and so its title bar, inside.
    const int x = std::max(std::min(frame.x(), available.x() + available.width() - width), available.x());
    const int y = std::max(std::min(frame.y(), available.y() + available.height() - height), available.y());
    return QRect(x, y, width, height);
}

QScreen* WindowScreenFit::screenFor(const QRect& frame) {
    if (QScreen* under = QGuiApplication::screenAt(frame.center())) {
        return under;
    }
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

QMargins WindowScreenFit::frameMargins() const {
    // The platform window's: the widget's copy follows only its moves and resizes, and a window
    // manager may tell the frame without either.
    if (const QWindow* handle = window_->windowHandle()) {
        return handle->frameMargins();
    }
    const QRect frame = window_->frameGeometry();
    const QRect content = window_->geometry();
    return QMargins(content.left() - frame.left(), content.top() - frame.top(),
                    frame.right() - content.right(), frame.bottom() - content.bottom());
}

QSize WindowScreenFit::wantedSize() const {
    return fixedSize_.isValid() ? fixedSize_ : window_->size();
}

void WindowScreenFit::fit() {
    if (!window_ || fitting_) {
        return;
    }
    fitting_ = true;
    const QMargins margins = frameMargins();
    const QSize wanted = wantedSize();
    const QSize marginsSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QPoint contentOffset(margins.left(), margins.top());
    const QRect frame(window_->geometry().topLeft() - contentOffset, wanted + marginsSize);
    QScreen* screen = screenFor(frame);
    if (!screen) {
        fitting_ = false;
        return;
    }
    const QRect available = screen->availableGeometry();
    QSize smallest =
        smallest_.isValid() ? smallest_ : (fixedSize_.isValid() ? fixedSize_ : window_->minimumSize());
    smallest = smallest.boundedTo(wanted);
    QSize content = fittedFrame(frame, margins, smallest, available).size() - marginsSize;
    // Scroll bars take their room across the side that was reduced.
    const QSize room = available.size() - marginsSize;
    if (content.height() < wanted.height()) {
        content.setWidth(
            std::min(content.width() + scrollBarsRoom_.width(), std::max(room.width(), content.width())));
    }
    if (content.width() < wanted.width()) {
        content.setHeight(
            std::min(content.height() + scrollBarsRoom_.height(), std::max(room.height(), content.height())));
    }
    const QRect fitted =
        fittedFrame(QRect(frame.topLeft(), content + marginsSize), margins, content, available);
    if (fixedSize_.isValid() && window_->size() != content) {
        window_->setFixedSize(content);
    } else if (window_->size() != content) {
        window_->setMinimumSize(window_->minimumSize().boundedTo(content));
        window_->resize(content);
    }
    // The frame is placed where it fits; a frame already there is left alone (platforms differ
    // on where a position given before the frame was known puts it).
    if (frame.topLeft() != fitted.topLeft()) {
        moveKeepingPlacement(window_, fitted.topLeft() + contentOffset);
    }
    fittedMargins_ = margins;
    fitting_ = false;
}

void WindowScreenFit::fitIfFrameChanged() {
    if (window_ && window_->isVisible() && frameMargins() != fittedMargins_) {
        fit();
    }
}

bool WindowScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // The window manager's frame becomes known after the window is mapped, when it is first
    // exposed or moved into its frame: fit again then.
    if (window_ && watched == window_->windowHandle()) {
        if (event->type() == QEvent::Expose) {
            fitIfFrameChanged();
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched != window_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Show:
        if (QWindow* handle = window_->windowHandle(); handle && handle != watchedHandle_) {
            handle->installEventFilter(this);
            watchedHandle_ = handle;
        }
        fit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        fitIfFrameChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
