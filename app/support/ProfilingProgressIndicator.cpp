#include "ProfilingProgressIndicator.h"

#include "SupportTexts.h"

#include <QConicalGradient>
#include <QDateTime>
#include <QPainter>

namespace {

constexpr int diameter = 90;
constexpr int lineWidth = 8;
// The trimmed part of the ring: 0.8 of a turn.
constexpr int arcDegrees = 288;

} // namespace

ProfilingProgressIndicator::ProfilingProgressIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProfilingProgressIndicator"));
    setFixedSize(sizeHint());
    timer_.setInterval(frameIntervalMs);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize ProfilingProgressIndicator::sizeHint() const {
    return {diameter + lineWidth, diameter + lineWidth};
}

void ProfilingProgressIndicator::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void ProfilingProgressIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ProfilingProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    const double angle =
        support::ringAngle(support::secondsSinceReferenceDate(QDateTime::currentMSecsSinceEpoch()));
    painter.translate(center);
    painter.rotate(angle);

    // The arc runs clockwise from three o'clock; its head, where it ends, is the brightest.
    // Qt's conical gradient runs counter-clockwise, so it starts at the head and fades back
    // along the arc towards the tail.
    const qreal headAngle = 360.0 - arcDegrees;
    QConicalGradient gradient(QPointF(0, 0), headAngle);
    const QColor accent = palette().color(QPalette::Highlight);
    const qreal opacities[] = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
    for (int i = 0; i < 9; ++i) {
        QColor stop = accent;
        stop.setAlphaF(opacities[i]);
        gradient.setColorAt(i / 8.0, stop);
    }
    QPen pen(QBrush(gradient), lineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(-diameter / 2.0, -diameter / 2.0, diameter, diameter);
    painter.drawArc(ring, 0, -arcDegrees * 16);
}
