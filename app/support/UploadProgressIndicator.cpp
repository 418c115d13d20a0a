/*
 * Paints the upload ring. setProgress passes the value through support::boundedProgress, stores it
 * and schedules a repaint. paintEvent then draws the track, the arc and the per-cent text from
 * that one stored value.
 */
#include "UploadProgressIndicator.h"

#include "SupportTexts.h"

#include <QPainter>

namespace {

constexpr int diameter = 90;
constexpr int lineWidth = 8;

} // namespace

UploadProgressIndicator::UploadProgressIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UploadProgressIndicator"));
    setFixedSize(sizeHint());
}

QSize UploadProgressIndicator::sizeHint() const {
    // The pen is centred on the ring, so half of its width falls outside the circle. The line
    // width is added to the size: 90 + 8 gives a 98 px square, and paintEvent insets the ring by 4
    // px on each side.
    return {diameter + lineWidth, diameter + lineWidth};
}

void UploadProgressIndicator::setProgress(double progress) {
    progress_ = support::boundedProgress(progress);
    update();
}

QString UploadProgressIndicator::percentText() const {
    return support::percentText(progress_);
}

void UploadProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring =
        QRectF(rect()).adjusted(lineWidth / 2.0, lineWidth / 2.0, -lineWidth / 2.0, -lineWidth / 2.0);
    QColor track(Qt::gray);
    track.setAlphaF(0.3);
    painter.setPen(QPen(track, lineWidth));
    painter.drawEllipse(ring);
    const QColor accent = palette().color(QPalette::Highlight);
    painter.setPen(QPen(accent, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, with positive values running
    // counter-clockwise. The arc starts at 90° (twelve o'clock), and the negative span makes it
    // run clockwise. A progress of 0.25 gives a span of -1440, a quarter turn.
    painter.drawArc(ring, 90 * 16, -static_cast<int>(progress_ * 360.0 * 16.0));
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() + 1.0);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, percentText());
}
