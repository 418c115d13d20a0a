#include "QRVDestinationButtonControl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QStringList* gDisabledDestinations = nullptr;
constexpr qreal kCornerRadius = 5.0;
constexpr qreal kFocusFrameWidth = 2.0;
} // namespace

QList<QWidget*> childWidgets(const QWidget* widget) {
    QList<QWidget*> result;
    for (QObject* child : widget->children()) {
        if (auto* view = qobject_cast<QWidget*>(child)) {
            result.append(view);
        }
    }
    return result;
}

QList<QLabel*> allTextFields(const QList<QWidget*>& views) {
    QList<QLabel*> result;
    for (QWidget* view : views) {
        if (auto* label = qobject_cast<QLabel*>(view)) {
            result.append(label);
            continue;
        }
        result.append(allTextFields(childWidgets(view)));
    }
    return result;
}

QRVDestinationButtonControl::QRVDestinationButtonControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Clicks focus any tile; Tab reaches the row through the one tile that is its Tab stop.
    setFocusPolicy(Qt::StrongFocus);
}

void QRVDestinationButtonControl::setDisabledDestinations(const QStringList* list) {
    gDisabledDestinations = list;
}

const QStringList* QRVDestinationButtonControl::disabledDestinations() {
    return gDisabledDestinations;
}

void QRVDestinationButtonControl::select() {
    becomeTabStop();
    selected_ = true;
    inArea_ = false;
    setTextColor(Qt::white);
    update();
}

void QRVDestinationButtonControl::deselect() {
    selected_ = false;
    setTextColor(palette().color(QPalette::ButtonText));
    update();
}

QString QRVDestinationButtonControl::labelText() const {
    const QList<QLabel*> labels = allTextFields(childWidgets(this));
    return labels.isEmpty() ? QString() : labels.first()->text();
}

QColor QRVDestinationButtonControl::backgroundColor() const {
    if (selected_) {
        // Every label has its say and the last one decides; a tile without label takes the accent.
        QColor color = palette().color(QPalette::Highlight);
        for (QLabel* label : allTextFields(childWidgets(this))) {
            const bool disabled = gDisabledDestinations && gDisabledDestinations->contains(label->text());
            color = disabled ? QColor(Qt::gray) : palette().color(QPalette::Highlight);
        }
        return color;
    }
    if (inArea_) {
        return palette().color(QPalette::Midlight);
    }
    return {};
}

void QRVDestinationButtonControl::setTextColor(const QColor& color) {
    for (QLabel* label : allTextFields(childWidgets(this))) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, color);
        label->setPalette(labelPalette);
    }
}

void QRVDestinationButtonControl::enterEvent(QEnterEvent*) {
    inArea_ = true;
    update();
}

void QRVDestinationButtonControl::leaveEvent(QEvent*) {
    inArea_ = false;
    update();
}

void QRVDestinationButtonControl::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (delegate_) {
        delegate_->destinationButtonClicked(this);
    }
}

QList<QRVDestinationButtonControl*> QRVDestinationButtonControl::rowTiles() const {
    if (!parentWidget()) {
        return {const_cast<QRVDestinationButtonControl*>(this)};
    }
    return parentWidget()->findChildren<QRVDestinationButtonControl*>(Qt::FindDirectChildrenOnly);
}

void QRVDestinationButtonControl::becomeTabStop() {
    for (QRVDestinationButtonControl* tile : rowTiles()) {
        tile->setFocusPolicy(tile == this ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void QRVDestinationButtonControl::focusNeighbour(int step) {
    const QList<QRVDestinationButtonControl*> tiles = rowTiles();
    const qsizetype index = tiles.indexOf(this) + step;
    if (index < 0 || index >= tiles.size()) {
        return;
    }
    tiles[index]->setFocus(Qt::TabFocusReason);
}

void QRVDestinationButtonControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusNeighbour(layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Left ? 1 : -1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusNeighbour(layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Right ? -1 : 1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & ~Qt::KeypadModifier) {
            break;
        }
        event->accept();
        if (delegate_) {
            delegate_->destinationButtonClicked(this);
        }
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void QRVDestinationButtonControl::focusInEvent(QFocusEvent* event) {
    becomeTabStop();
    update();
    QWidget::focusInEvent(event);
}

void QRVDestinationButtonControl::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void QRVDestinationButtonControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = backgroundColor();
    if (color.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, color);
    }
    if (hasFocus()) {
        paintFocusFrame(painter);
    }
}

// The keyboard's place: a ring in the accent colour around the tile, and a white one inside it
// where the tile is filled with that colour, so it shows on every background.
void QRVDestinationButtonControl::paintFocusFrame(QPainter& painter) {
    const qreal inset = kFocusFrameWidth / 2;
    const QRectF outer = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrameWidth));
    painter.drawRoundedRect(outer, kCornerRadius, kCornerRadius);
    if (selected_) {
        const qreal step = kFocusFrameWidth * 1.5;
        painter.setPen(QPen(palette().color(QPalette::HighlightedText), kFocusFrameWidth, Qt::DotLine));
        painter.drawRoundedRect(outer.adjusted(step, step, -step, -step), kCornerRadius, kCornerRadius);
    }
}
