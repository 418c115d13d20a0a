#include "QRVDestinationButtonControl.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QStringList* gDisabledDestinations = nullptr;
constexpr qreal kCornerRadius = 5.0;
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
}

void QRVDestinationButtonControl::setDisabledDestinations(const QStringList* list) {
    gDisabledDestinations = list;
}

const QStringList* QRVDestinationButtonControl::disabledDestinations() {
    return gDisabledDestinations;
}

void QRVDestinationButtonControl::select() {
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

void QRVDestinationButtonControl::paintEvent(QPaintEvent*) {
    const QColor color = backgroundColor();
    if (!color.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, color);
}
