#pragma once

#include <QDrag>
#include <QLabel>
#include <QPoint>
#include <QPointer>

class QMimeData;

// The program's icon as a drag source: dragging it hands the program's file to the drop target
// (a settings list that takes programs). Announces the end of every drag it started.
class DraggableApplicationImageView : public QLabel {
    Q_OBJECT
public:
    explicit DraggableApplicationImageView(QWidget* parent = nullptr);

    // The data of a drag: the file URL (text/uri-list) of the running program.
    static QMimeData* mimeDataForDrag();
    // The bundle name of the running program.
    static QString applicationName();

    QDrag* draggingSession() const { return draggingSession_; }
    // Begins a drag from this view; returns when it has ended.
    void beginDraggingSession();

signals:
    void draggingEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointer<QDrag> draggingSession_;
    QPoint pressPosition_;
};
