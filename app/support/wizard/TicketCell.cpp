/*
 * Paints each ticket row by hand. The style first draws the item's background and selection, then
 * two single lines are drawn from the ticket map that the model gives as display data, each elided
 * in the middle to the row width less leftInset. sizeHint keeps the base width but fixes the
 * height at rowHeight, which holds both lines (their tops at 2 and 18).
 */
#include "wizard/TicketCell.h"

#include <QApplication>
#include <QPainter>

namespace wizard {

namespace {

void drawLine(QPainter* painter, const QString& text, const QFont& font, const QRect& rect) {
    painter->setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, rect.width());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace

void TicketCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Cleared so that the style paints only the panel, selection and focus, leaving the text to
    // the two lines drawn below.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QVariantMap entry = index.data(Qt::DisplayRole).toMap();
    const bool highlighted = option.state & QStyle::State_Selected;
    // Saved and restored around the pen and font changes, so the painter leaves this call as it
    // came in.
    painter->save();
    painter->setPen(option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    QFont regular = QApplication::font();
    regular.setPointSize(fontPointSize);
    QFont bold = regular;
    bold.setBold(true);
    const QRect& r = option.rect;
    // Both lines start leftInset in from the left, so they are that much narrower than the row;
    // elision uses this width.
    const int width = r.width() - leftInset;
    drawLine(painter, entry.value(QStringLiteral("subject")).toString(), bold,
             QRect(r.x() + leftInset, r.y() + firstLineTop, width, r.height() - firstLineTop));
    const QString second = QStringLiteral("#%1 - %2")
                               .arg(entry.value(QStringLiteral("ticketID")).toString(),
                                    entry.value(QStringLiteral("zendeskApplicationTag")).toString());
    drawLine(painter, second, regular,
             QRect(r.x() + leftInset, r.y() + secondLineTop, width, r.height() - secondLineTop));
    painter->restore();
}

QSize TicketCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
}

} // namespace wizard
