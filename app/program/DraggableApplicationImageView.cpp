/*
 * Turns a label into a drag source for the running program's own file. A left press records where
 * it started, and a move past the platform's drag distance starts a copy-only drag that carries
 * the executable's file URL and the label's image. When the drag ends, a signal tells listeners.
 */
#include "DraggableApplicationImageView.h"

#include "QuorvelApplication.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

DraggableApplicationImageView::DraggableApplicationImageView(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::OpenHandCursor);
}

QMimeData* DraggableApplicationImageView::mimeDataForDrag() {
    // The caller owns the returned object until it is given to a QDrag, which then owns it.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    return data;
}

QString DraggableApplicationImageView::applicationName() {
    auto* app = QuorvelApplication::instance();
    return app ? app->services().applicationBundleName() : QString();
}

void DraggableApplicationImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPosition_ = event->position().toPoint();
    }
    QLabel::mousePressEvent(event);
}

void DraggableApplicationImageView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is Manhattan: with a drag distance of 10, a move of 6 right and 5 down (11)
    // starts the drag, while 4 and 5 (9) does not.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >=
            QApplication::startDragDistance()) {
        beginDraggingSession();
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void DraggableApplicationImageView::beginDraggingSession() {
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataForDrag());
    const QPixmap image = pixmap();
    if (!image.isNull()) {
        drag->setPixmap(image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setHotSpot(QPoint(width() / 2, height() / 2));
    }
    // The previous drag object is released later rather than at once, and the QPointer tracks only
    // the newest.
    if (draggingSession_) {
        draggingSession_->deleteLater();
    }
    draggingSession_ = drag;
    // Only a copy: the program's file must never be moved by the drop target.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // exec blocks until the drop or cancel, so this fires after every drag, accepted or not.
    emit draggingEnded();
}
