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

#include <optional>
#include <utility>

namespace {

using wizard::TicketCell;

// Reads the view's text inside the callback, so each entry shows what the view held when the
// delegate was told.
struct OrderRecorder : wizard::DidChangeTextView_Protocol {
    void textViewDidChangeText() override {
        order->push_back(QStringLiteral("delegate:") + view->toPlainText());
    }
    QStringList* order = nullptr;
    wizard::DidChangeTextView* view = nullptr;
};

// The listener is connected before the delegate is set, yet the delegate's entry still comes
// first, and it already sees the new text.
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

// A plain protocol object overrides nothing; setting it as delegate must not stop edits.
TEST(WizardViews, TextViewWithoutCaringDelegateStillEdits) {
    wizard::DidChangeTextView view;
    wizard::DidChangeTextView_Protocol indifferent;
    view.setDelegate(&indifferent);
    view.setPlainText(QStringLiteral("typed"));
    EXPECT_EQ(view.toPlainText(), "typed");
}

// Where the cell draws, in points: the lines start 5 from the left, the subject 2 and the number
// 18 from the top, both 12 points high.
constexpr int kLeftInset = 5;
constexpr int kFirstLineTop = 2;
constexpr int kSecondLineTop = 18;
constexpr int kPointSize = 12;

// The cell's drawing of one entry, in a row of the given width, on a table with this palette.
QImage paintedCell(const QVariantMap& entry, int width, bool selected = false,
                   const std::optional<QPalette>& palette = std::nullopt) {
    // The whole map is the single cell's data, which the cell reads for subject, number and tag.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), entry);
    QTableView table;
    if (palette) {
        table.setPalette(*palette);
    }
    table.setModel(&model);
    // The option takes palette and font from the table, so a custom palette reaches the cell; the
    // rect is one row of rowHeight.
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.widget = &table;
    option.rect = QRect(0, 0, width, TicketCell::rowHeight);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    // Both images start from the same white so a pixel-exact comparison with expectedCell is
    // possible.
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
    // The pen is a default table's Text colour, matching what an unselected cell uses.
    painter.setPen(table.palette().color(QPalette::Text));
    QFont regular = QApplication::font();
    regular.setPointSize(kPointSize);
    QFont bold = regular;
    bold.setBold(true);
    // Both rects start at the inset and run to the right edge; the 40 high rect is clipped by the
    // image.
    const int w = width - kLeftInset;
    painter.setFont(bold);
    painter.drawText(QRect(kLeftInset, kFirstLineTop, w, 40), Qt::AlignLeft | Qt::AlignTop, first);
    painter.setFont(regular);
    painter.drawText(QRect(kLeftInset, kSecondLineTop, w, 40), Qt::AlignLeft | Qt::AlignTop, second);
    return image;
}

TEST(WizardViews, TicketCellDrawsSubjectAndNumberWithEmptyTag) {
    // An empty tag still leaves the number followed by " - ".
    const QVariantMap entry{{"subject", "Stream drops"}, {"ticketID", 123}, {"zendeskApplicationTag", ""}};
    EXPECT_EQ(paintedCell(entry, 300),
              expectedCell(QStringLiteral("Stream drops"), QStringLiteral("#123 - "), 300));
}

TEST(WizardViews, TicketCellCutsALongSubjectInTheMiddle) {
    const QString subject = QStringLiteral("Begin ") + QString(200, u'x') + QStringLiteral(" End");
    const QVariantMap entry{{"subject", subject}, {"ticketID", 9}, {"zendeskApplicationTag", "sendaro"}};
    QFont bold = QApplication::font();
    bold.setPointSize(kPointSize);
    bold.setBold(true);
    // The subject is cut in the middle to fit the width less the inset, in the bold 12-point font;
    // the assert makes sure both ends survive, so the compare checks middle elision.
    const QString elided = QFontMetrics(bold).elidedText(subject, Qt::ElideMiddle, 200 - kLeftInset);
    ASSERT_TRUE(elided.startsWith(QStringLiteral("Begin")) && elided.endsWith(QStringLiteral("End")));
    EXPECT_EQ(paintedCell(entry, 200), expectedCell(elided, QStringLiteral("#9 - sendaro"), 200));
}

// Pixels of exactly this colour in the row's upper and lower half.
std::pair<int, int> pixelsOf(const QImage& image, const QColor& colour) {
    std::pair<int, int> count{0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                // Rows above kSecondLineTop count toward the subject line, the rest toward the
                // number line.
                ++(y < kSecondLineTop ? count.first : count.second);
            }
        }
    }
    return count;
}

TEST(WizardViews, SelectedTicketUsesTheHighlightedTextColour) {
    // Colours nothing but the cell's text pen can put on the image.
    QPalette palette = QTableView().palette();
    const QColor highlightedText(255, 170, 0);
    const QColor text(0, 160, 90);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, QColor(20, 30, 140));
    palette.setColor(QPalette::Base, QColor(240, 240, 240));
    const QVariantMap entry{{"subject", "SUBJECT"}, {"ticketID", 1}, {"zendeskApplicationTag", "tag"}};
    // Selected, both lines are drawn in HighlightedText and no Text pixel appears; unselected is
    // the reverse.
    const auto selected = pixelsOf(paintedCell(entry, 160, true, palette), highlightedText);
    EXPECT_GT(selected.first, 0) << "subject";
    EXPECT_GT(selected.second, 0) << "number";
    EXPECT_EQ(pixelsOf(paintedCell(entry, 160, true, palette), text), std::make_pair(0, 0));
    const auto plain = pixelsOf(paintedCell(entry, 160, false, palette), text);
    EXPECT_GT(plain.first, 0);
    EXPECT_GT(plain.second, 0);
    EXPECT_EQ(pixelsOf(paintedCell(entry, 160, false, palette), highlightedText), std::make_pair(0, 0));
}

TEST(WizardViews, NavigationViewFillsBaseAndOutlinesWithMid) {
    wizard::NavigationContentView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, QColor(10, 20, 30));
    palette.setColor(QPalette::Mid, QColor(200, 100, 50));
    view.setPalette(palette);
    view.resize(40, 30);
    const QImage image = view.grab().toImage();
    // Opposite corners of the 40 by 30 view carry Mid, while (1, 1) already carries Base, so the
    // outline is one pixel wide.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 100, 50));
    EXPECT_EQ(image.pixelColor(39, 29), QColor(200, 100, 50));
    EXPECT_EQ(image.pixelColor(20, 15), QColor(10, 20, 30));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(10, 20, 30));
}

} // namespace
