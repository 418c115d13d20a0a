/*
 * Copies its text on each click, then shows the tick for resetDelayMs before switching back;
 * copiedChanged fires only on real transitions. Overlapping clicks each schedule their own reset,
 * so the earliest timer ends the tick.
 */
#include "CopyButton.h"

#include "SystemSymbol.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace {

constexpr int symbolSize = 20;

} // namespace

CopyButton::CopyButton(const QString& textToCopy, QWidget* parent)
    : QToolButton(parent), textToCopy_(textToCopy) {
    setObjectName(QStringLiteral("CopyButton"));
    setAutoRaise(true);
    setFixedSize(symbolSize + 4, symbolSize + 4);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Copy"));
    setCopied(false);
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
}

QString CopyButton::imageName() const {
    return copied_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.clipboard.fill");
}

void CopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(textToCopy_);
    setCopied(true);
    // The timer is tied to this button, so it is dropped if the button is destroyed first.
    QTimer::singleShot(resetDelayMs, this, [this] { setCopied(false); });
}

void CopyButton::setCopied(bool copied) {
    const bool changed = copied_ != copied;
    copied_ = copied;
    // The tick is drawn at 0.8 of the clipboard's size.
    const int side = copied ? symbolSize * 4 / 5 : symbolSize;
    setIconSize(QSize(side, side));
    // The icon is rebuilt on each change, tinted with the palette's current highlight colour.
    setIcon(SystemSymbol::tintedIcon(imageName(), QSize(side, side), palette().color(QPalette::Highlight)));
    if (changed) {
        emit copiedChanged(copied);
    }
}
