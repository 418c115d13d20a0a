#pragma once

#include <QStyledItemDelegate>

namespace wizard {

// Draws one open ticket of the ticket list: its subject in bold on the first line, then
// "#<ticket ID> - <application tag>"; both lines cut in the middle when too long. The model gives
// the ticket entry (a QVariantMap with "subject", "ticketID", "zendeskApplicationTag") as the
// item's display data.
class TicketCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int fontPointSize = 12;
    static constexpr int leftInset = 5;
    static constexpr int firstLineTop = 2;
    static constexpr int secondLineTop = 18;
    static constexpr int rowHeight = 36;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace wizard
