#include "ProgressSheet.h"

#include "WindowCloseKeys.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int cardRadius = 12;
constexpr int shadowDepth = 10;
const QColor scrim(0, 0, 0, 80);

} // namespace

ProgressSheet::ProgressSheet(QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint), window_(window), backdrop_(window->grab()) {
    setObjectName(QStringLiteral("progressSheet"));
    // Part of its window: named as it is wherever a window's name shows (a task list, a pager).
    setWindowTitle(window->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    window_->installEventFilter(this);
    followWindow();
    // The window's close keys, while the sheet has the keyboard, close the window: its close ends
    // the run, as the window manager's close of the window does.
    auto* close = new QShortcut(this);
    close->setKeys(WindowCloseKeys::sequences());
    connect(close, &QShortcut::activated, window_, &QWidget::close);
}

void ProgressSheet::addContent(QWidget* content) {
    static_cast<QVBoxLayout*>(layout())->addWidget(content, 0, Qt::AlignCenter);
}

QRect ProgressSheet::cardRect() const {
    // The layout centres the progress screen: so is the card, whether or not it is laid out yet.
    QRect card(QPoint(0, 0), layout()->sizeHint() + QSize(2 * cardPadding, 2 * cardPadding));
    card.moveCenter(rect().center());
    return card;
}

void ProgressSheet::followWindow() {
    setGeometry(QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()));
}

bool ProgressSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        followWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void ProgressSheet::reject() {
    emit cancelRequested();
}

void ProgressSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
    painter.fillRect(rect(), scrim);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect();
    // A soft shadow: rings that fade outwards, a little lower than the card.
    painter.setPen(Qt::NoPen);
    for (int ring = shadowDepth; ring > 0; --ring) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(card.adjusted(-ring, -ring / 2, ring, ring * 3 / 2), cardRadius + ring,
                                cardRadius + ring);
    }
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
}
