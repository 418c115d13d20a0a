// The wizard's small views: the text view's delegate, the ticket cell's drawing and the
// navigation view's fill and outline.
#include "wizard/DidChangeTextView.h"
#include "wizard/NavigationContentView.h"
#include "wizard/TicketCell.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using wizard::TicketCell;

struct OrderRecorder : wizard::DidChangeTextView_Protocol {
    void textViewDidChangeText() override {
        order->push_back(QStringLiteral("delegate:") + view->toPlainText());
    }
    QStringList* order = nullptr;
    wizard::DidChangeTextView* view = nullptr;
};

TEST(WizardViews, DelegateHearsEachEditBeforeOtherListeners) {
    wizard::DidChangeTextView view;
    QStringList order;
    OrderRecorder delegate;
    delegate.order = &order;
    delegate.view = &view;
    QObject::connect(&view, &QTextEdit::textChanged, [&] { order.push_back(QStringLiteral("listener")); });
    view.setDelegate(&delegate);
    view.setPlainText(QStringLiteral("ab"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("delegate:ab"), QStringLiteral("listener")}));
}

TEST(WizardViews, TextViewWithoutCaringDelegateStillEdits) {
    wizard::DidChangeTextView view;
    wizard::DidChangeTextView_Protocol indifferent;
    view.setDelegate(&indifferent);
    view.setPlainText(QStringLiteral("typed"));
    EXPECT_EQ(view.toPlainText(), "typed");
}

// The cell's drawing of one entry, in a row of the given width.
QImage paintedCell(const QVariantMap& entry, int width, bool selected = false) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), entry);
    QTableView table;
    table.setModel(&model);
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.widget = &table;
    option.rect = QRect(0, 0, width, TicketCell::rowHeight);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QImage image(width, TicketCell::rowHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TicketCell cell;
    cell.paint(&painter, option, model.index(0, 0));
    return image;
}

// What the cell should show: the two lines drawn by hand at the cell's places.
QImage expectedCell(const QString& first, const QString& second, int width) {
    QImage image(width, TicketCell::rowHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QTableView table;
    painter.setPen(table.palette().color(QPalette::Text));
    QFont regular = QApplication::font();
    regular.setPointSize(TicketCell::fontPointSize);
    QFont bold = regular;
    bold.setBold(true);
    const int w = width - TicketCell::leftInset;
    painter.setFont(bold);
    painter.drawText(QRect(TicketCell::leftInset, TicketCell::firstLineTop, w, 40),
                     Qt::AlignLeft | Qt::AlignTop, first);
    painter.setFont(regular);
    painter.drawText(QRect(TicketCell::leftInset, TicketCell::secondLineTop, w, 40),
                     Qt::AlignLeft | Qt::AlignTop, second);
    return image;
}

TEST(WizardViews, TicketCellDrawsSubjectAndNumberWithEmptyTag) {
    const QVariantMap entry{{"subject", "Stream drops"}, {"ticketID", 123}, {"zendeskApplicationTag", ""}};
    EXPECT_EQ(paintedCell(entry, 300),
              expectedCell(QStringLiteral("Stream drops"), QStringLiteral("#123 - "), 300));
}

TEST(WizardViews, TicketCellCutsALongSubjectInTheMiddle) {
    const QString subject = QStringLiteral("Begin ") + QString(200, u'x') + QStringLiteral(" End");
    const QVariantMap entry{{"subject", subject}, {"ticketID", 9}, {"zendeskApplicationTag", "sendaro"}};
    QFont bold = QApplication::font();
    bold.setPointSize(TicketCell::fontPointSize);
    bold.setBold(true);
    const QString elided =
        QFontMetrics(bold).elidedText(subject, Qt::ElideMiddle, 200 - TicketCell::leftInset);
    ASSERT_TRUE(elided.startsWith(QStringLiteral("Begin")) && elided.endsWith(QStringLiteral("End")));
    EXPECT_EQ(paintedCell(entry, 200), expectedCell(elided, QStringLiteral("#9 - sendaro"), 200));
}

TEST(WizardViews, SelectedTicketUsesTheHighlightedTextColour) {
    const QVariantMap entry{{"subject", "S"}, {"ticketID", 1}, {"zendeskApplicationTag", "t"}};
    const QImage image = paintedCell(entry, 120, true);
    const QColor highlightedText = QTableView().palette().color(QPalette::HighlightedText);
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y) {
        for (int x = 0; x < image.width() && !found; ++x) {
            found = image.pixelColor(x, y) == highlightedText;
        }
    }
    EXPECT_TRUE(found);
}

TEST(WizardViews, NavigationViewFillsBaseAndOutlinesWithMid) {
    wizard::NavigationContentView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, QColor(10, 20, 30));
    palette.setColor(QPalette::Mid, QColor(200, 100, 50));
    view.setPalette(palette);
    view.resize(40, 30);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 100, 50));
    EXPECT_EQ(image.pixelColor(39, 29), QColor(200, 100, 50));
    EXPECT_EQ(image.pixelColor(20, 15), QColor(10, 20, 30));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(10, 20, 30));
}

} // namespace
