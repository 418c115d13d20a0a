#include "LayoutTabOrder.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace {

void collectLayout(QLayout* layout, QList<QWidget*>& stops);

void collectWidget(QWidget* widget, QList<QWidget*>& stops) {
    if (widget->focusPolicy() != Qt::NoFocus) {
        stops.append(widget);
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(widget); area && area->widget()) {
        collectWidget(area->widget(), stops);
        return;
    }
    if (widget->layout()) {
        collectLayout(widget->layout(), stops);
    }
}

void collectItem(QLayoutItem* item, QList<QWidget*>& stops) {
    if (!item) {
        return;
    }
    if (QWidget* widget = item->widget()) {
        collectWidget(widget, stops);
    } else if (QLayout* layout = item->layout()) {
        collectLayout(layout, stops);
    }
}

void collectForm(QFormLayout* form, QList<QWidget*>& stops) {
    for (int row = 0; row < form->rowCount(); ++row) {
        for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
            collectItem(form->itemAt(row, role), stops);
        }
    }
}

void collectGrid(QGridLayout* grid, QList<QWidget*>& stops) {
    std::vector<std::tuple<int, int, int>> cells;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        cells.emplace_back(row, column, i);
    }
    std::sort(cells.begin(), cells.end());
    for (const auto& cell : cells) {
        collectItem(grid->itemAt(std::get<2>(cell)), stops);
    }
}

void collectLayout(QLayout* layout, QList<QWidget*>& stops) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        collectForm(form, stops);
        return;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        collectGrid(grid, stops);
        return;
    }
    // A box laid out right to left shows its last item first.
    auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool reversed =
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
    for (int i = 0; i < layout->count(); ++i) {
        collectItem(layout->itemAt(reversed ? layout->count() - 1 - i : i), stops);
    }
}

} // namespace

void orderTabStopsAsLaidOut(QWidget* window) {
    QList<QWidget*> stops;
    if (window->layout()) {
        collectLayout(window->layout(), stops);
    }
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
}
