#include "QRVDestinationButtonControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ClickRecorder : QRVDestinationButtonControlDelegate {
    QList<QRVDestinationButtonControl*> clicks;
    void destinationButtonClicked(QRVDestinationButtonControl* tile) override { clicks.append(tile); }
};

// A tile as the sheet lays it out: a picture, then its label inside a plain container.
std::unique_ptr<QRVDestinationButtonControl> makeTile(const QString& identifier, const QString& label) {
    auto tile = std::make_unique<QRVDestinationButtonControl>();
    tile->setObjectName(identifier);
    tile->resize(90, 60);
    auto* container = new QWidget(tile.get());
    auto* layout = new QHBoxLayout(container);
    layout->addWidget(new QLabel(label, container));
    container->move(20, 20);
    return tile;
}

QRgb pixelAtEdge(QRVDestinationButtonControl& tile) {
    // Inside the rounded rectangle, away from its corners and from the label.
    return tile.grab().toImage().pixel(3, tile.height() / 2);
}

class DestinationTile : public ::testing::Test {
protected:
    void TearDown() override { QRVDestinationButtonControl::setDisabledDestinations(nullptr); }
    QStringList disabled{"Twitch"};
};

TEST_F(DestinationTile, FindsNestedLabelsButNotInsideALabel) {
    QWidget root;
    auto* first = new QLabel("first", &root);
    auto* group = new QWidget(&root);
    auto* nested = new QLabel("nested", group);
    new QLabel("inner", first); // a label inside a label is part of that label
    auto* after = new QLabel("after", &root);
    const QList<QLabel*> found = allTextFields(childWidgets(&root));
    EXPECT_EQ(found, (QList<QLabel*>{first, nested, after}));
}

TEST_F(DestinationTile, LabelTextIsTheFirstLabelEvenWhenEmpty) {
    auto tile = makeTile("srt", "SRT");
    EXPECT_EQ(tile->labelText(), "SRT");
    EXPECT_EQ(tile->identifier(), "srt");

    QRVDestinationButtonControl blank;
    new QLabel("", &blank);
    new QLabel("Later", &blank);
    EXPECT_EQ(blank.labelText(), "");

    QRVDestinationButtonControl none;
    EXPECT_EQ(none.labelText(), "");
    none.select(); // nothing to recolour
    EXPECT_TRUE(none.isSelected());
}

TEST_F(DestinationTile, SelectedFillFollowsTheDisabledListCaseSensitively) {
    struct Row {
        QString label;
        const QStringList* disabledList;
        bool gray;
    };
    const Row rows[] = {
        {"Twitch", &disabled, true},
        {"twitch", &disabled, false},
        {"YouTube", &disabled, false},
        {"Twitch", nullptr, false}, // without a list no destination is disabled
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label.toStdString() + (row.disabledList ? "" : ", no list"));
        QRVDestinationButtonControl::setDisabledDestinations(row.disabledList);
        auto tile = makeTile("x", row.label);
        tile->select();
        const QColor expected = row.gray ? QColor(Qt::gray) : tile->palette().color(QPalette::Highlight);
        EXPECT_EQ(tile->backgroundColor(), expected);
        EXPECT_EQ(pixelAtEdge(*tile), expected.rgb());
    }
}

TEST_F(DestinationTile, HoverSelectAndDeselect) {
    auto tile = makeTile("youtube", "YouTube");
    tile->show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tile.get(), &enter);
    EXPECT_TRUE(tile->inArea());
    EXPECT_EQ(pixelAtEdge(*tile), tile->palette().color(QPalette::Midlight).rgb());

    tile->select();
    EXPECT_FALSE(tile->inArea()); // the hover look waits for the pointer to come back
    QLabel* label = allTextFields(childWidgets(tile.get())).first();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));

    QApplication::sendEvent(tile.get(), &enter); // still inside: the selected fill wins
    EXPECT_EQ(tile->backgroundColor(), tile->palette().color(QPalette::Highlight));

    tile->deselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_TRUE(tile->inArea());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), tile->palette().color(QPalette::ButtonText));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile.get(), &leave);
    EXPECT_FALSE(tile->backgroundColor().isValid());
}

TEST_F(DestinationTile, ClickReportsToTheDelegateAndChangesNothingElse) {
    auto tile = makeTile("srt", "SRT");
    tile->show();
    QTest::mouseClick(tile.get(), Qt::LeftButton); // no delegate: ignored
    ClickRecorder recorder;
    tile->setDelegate(&recorder);
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(30, 30)); // on the label
    ASSERT_EQ(recorder.clicks.size(), 1);
    EXPECT_EQ(recorder.clicks.first(), tile.get());
    EXPECT_FALSE(tile->isSelected());
}

} // namespace
