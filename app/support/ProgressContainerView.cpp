/*
 * Lays out a progress face in one column: the given indicator centred on top, a stretch, a centred
 * row with the headline text and a small cancel button, and, only when a sub-text is given, a
 * centred sub-line. setText and setSubText change the labels later.
 */
#include "ProgressContainerView.h"

#include "SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

ProgressContainerView::ProgressContainerView(QWidget* indicator, const QString& text,
                                             std::optional<QString> subText,
                                             std::function<void()> cancelAction, QWidget* parent)
    : QWidget(parent), indicator_(indicator) {
    auto* column = new QVBoxLayout(this);
    // With a sub-line the top and bottom insets shrink from 30 to 25, leaving room for the extra
    // line.
    const int inset = subText ? 25 : 30;
    column->setContentsMargins(0, inset, 0, inset);
    column->addWidget(indicator_, 0, Qt::AlignHCenter);
    // The stretch between the ring and the text row takes any extra height the face is given.
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("progressText"));
    // Plain text, so a message with tags or entities shows as written and is never read as markup.
    text_->setTextFormat(Qt::PlainText);
    QFont headline = text_->font();
    headline.setWeight(QFont::Medium);
    text_->setFont(headline);
    text_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(text_);
    cancel_ = new QToolButton(this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAutoRaise(true);
    cancel_->setIconSize(QSize(12, 12));
    cancel_->setIcon(SystemSymbol::tintedIcon(QStringLiteral("xmark.circle.fill"), QSize(12, 12),
                                              palette().color(QPalette::PlaceholderText)));
    cancel_->setFocusPolicy(Qt::NoFocus);
    // An empty action leaves the button shown but unconnected, so a click does nothing.
    if (cancelAction) {
        connect(cancel_, &QToolButton::clicked, this,
                [cancelAction = std::move(cancelAction)] { cancelAction(); });
    }
    row->addWidget(cancel_);
    row->addStretch(1);
    column->addLayout(row);

    if (subText) {
        subText_ = new QLabel(*subText, this);
        subText_->setObjectName(QStringLiteral("progressSubText"));
        subText_->setTextFormat(Qt::PlainText);
        subText_->setForegroundRole(QPalette::PlaceholderText);
        subText_->setAlignment(Qt::AlignCenter);
        column->addWidget(subText_);
    }
}

void ProgressContainerView::setText(const QString& text) {
    text_->setText(text);
}

// A face built without a sub-line has no label to change, so the call is ignored.
void ProgressContainerView::setSubText(const QString& subText) {
    if (subText_) {
        subText_->setText(subText);
    }
}
