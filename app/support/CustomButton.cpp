/*
 * Paints the card button by hand: a fading shadow, a rounded base, a focus ring, then the symbol
 * and title, all scaled about the card's centre by hoverScale. Enter and leave events flip the
 * hover flag, and setHovered animates hoverScale through the Q_PROPERTY from its current value to
 * 1.02 or 1.0 over 200 ms, each step repainting. The action is connected to clicked, so mouse
 * clicks and keyboard activation both run it.
 */
#include "CustomButton.h"

#include "SystemSymbol.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace {

// The inset of symbol and title from the card's edge; the leading side gets 4 px more.
constexpr int padding = 8;
constexpr qreal cornerRadius = 8.0;
constexpr qreal hoveredScale = 1.02;

// The title font is one point larger than the widget's font, at medium weight.
QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() + 1.0);
    font.setWeight(QFont::Medium);
    return font;
}

// A blurred shadow of the given radius, drawn as fading rings under the card.
void paintShadow(QPainter& painter, const QRectF& card, const QColor& color) {
    constexpr int radius = 4;
    // Four rings, from 4 px out down to 1 px, each at a quarter of the colour's alpha and shifted
    // 2 px down. They overlap, so the shadow is densest next to the card: alpha 0.1 gives 0.025
    // per ring, close to 0.1 where all four stack.
    for (int step = radius; step >= 1; --step) {
        QColor ring = color;
        ring.setAlphaF(color.alphaF() / radius);
        painter.setBrush(ring);
        painter.drawRoundedRect(card.adjusted(-step, -step, step, step).translated(0, 2), cornerRadius + step,
                                cornerRadius + step);
    }
}

} // namespace

CustomButton::CustomButton(const QString& imageName, int imageSize, const QString& text, Frame frame,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), imageName_(imageName), imageSize_(imageSize), frame_(frame),
      scaleAnimation_(this, "hoverScale") {
    setText(text);
    setObjectName(text);
    setFixedSize(frame.width, frame.height);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    scaleAnimation_.setDuration(200);
    scaleAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    // A null action leaves the button without any click handler.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QColor CustomButton::titleColor() const {
    return isHovered_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
}

void CustomButton::setHoverScale(qreal scale) {
    hoverScale_ = scale;
    update();
}

QSize CustomButton::sizeHint() const {
    return {frame_.width, frame_.height};
}

void CustomButton::setHovered(bool hovered) {
    // Repeated enter or leave events do not restart the animation.
    if (isHovered_ == hovered) {
        return;
    }
    isHovered_ = hovered;
    // Starting from the current scale lets a leave in the middle of growing shrink smoothly from
    // wherever it got to.
    scaleAnimation_.stop();
    scaleAnimation_.setStartValue(hoverScale_);
    scaleAnimation_.setEndValue(hovered ? hoveredScale : 1.0);
    scaleAnimation_.start();
    update();
}

void CustomButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void CustomButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void CustomButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is inset 5 px at the sides, 3 at the top and 7 at the bottom to leave room for the
    // shifted shadow; a 418 by 75 button gives a 408 by 65 card.
    const QRectF area = QRectF(rect()).adjusted(5, 3, -5, -7);
    // Scaling about the card's centre makes the growth to 1.02 spread evenly on all sides.
    painter.translate(area.center());
    painter.scale(hoverScale_, hoverScale_);
    painter.translate(-area.center());

    const QColor accent = palette().color(QPalette::Highlight);
    QColor shadow = isHovered_ ? accent : QColor(Qt::black);
    shadow.setAlphaF(isHovered_ ? 0.3 : 0.1);
    painter.setPen(Qt::NoPen);
    paintShadow(painter, area, shadow);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);
    if (hasFocus()) {
        painter.setPen(QPen(accent, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area, cornerRadius, cornerRadius);
    }

    const QFont font = headlineFont(this->font());
    const QFontMetrics metrics(font);
    // The symbol box is a third larger than imageSize; for example, 24 gives 32 px.
    const int symbol = imageSize_ + imageSize_ / 3;
    const int spacing = 8;
    const int contentWidth = symbol + spacing + metrics.horizontalAdvance(text());
    const QRectF inner = area.adjusted(padding + 4, padding, -padding, -padding);
    // Large cards start at the inner left edge; others centre symbol, gap and title together, so a
    // contentWidth of 200 starts 100 px left of the centre.
    const qreal left = frame_.large ? inner.left() : inner.center().x() - contentWidth / 2.0;
    const QRectF symbolRect(left, inner.center().y() - symbol / 2.0, symbol, symbol);
    painter.drawPixmap(symbolRect.toRect(),
                       SystemSymbol::pixmap(imageName_, QSize(symbol, symbol), accent, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(titleColor());
    // The title takes the space from just past the symbol and gap to the inner right edge,
    // vertically centred.
    const QRectF textRect(symbolRect.right() + spacing, inner.top(),
                          inner.right() - symbolRect.right() - spacing, inner.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}
