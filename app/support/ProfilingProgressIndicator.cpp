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
    // Sixty frames a second: paint our own background so that nothing under us repaints too.
    setAttribute(Qt::WA_OpaquePaintEvent);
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

// The ring itself never changes, only its angle: it is drawn once and turned at each frame.
QPixmap ProfilingProgressIndicator::ringPixmap() const {
    const QColor accent = palette().color(QPalette::Highlight);
    const qreal ratio = devicePixelRatioF();
    if (!ring_.isNull() && ringColor_ == accent && ring_.devicePixelRatio() == ratio) {
        return ring_;
    }
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    // The arc runs clockwise from three o'clock; its head, where it ends, is the brightest.
    // Qt's conical gradient runs counter-clockwise, so it starts at the head and fades back
    // along the arc towards the tail.
    QConicalGradient gradient(QPointF(0, 0), 360.0 - arcDegrees);
    const qreal opacities[] = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
    for (int i = 0; i < 9; ++i) {
        QColor stop = accent;
        stop.setAlphaF(opacities[i]);
        gradient.setColorAt(i / 8.0, stop);
    }
    painter.setPen(QPen(QBrush(gradient), lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(-diameter / 2.0, -diameter / 2.0, diameter, diameter), 0, -arcDegrees * 16);
    ring_ = pixmap;
    ringColor_ = accent;
    return ring_;
}

void ProfilingProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double angle =
        support::ringAngle(support::secondsSinceReferenceDate(QDateTime::currentMSecsSinceEpoch()));
    painter.translate(QRectF(rect()).center());
    painter.rotate(angle);
    painter.translate(-QRectF(rect()).center());
    painter.drawPixmap(0, 0, ringPixmap());
}
