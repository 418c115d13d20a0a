#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPainter;
class QRVDestinationButtonControl;

// Told when the user clicks a destination tile; the tile never selects itself.
class QRVDestinationButtonControlDelegate {
public:
    virtual ~QRVDestinationButtonControlDelegate() = default;
    virtual void destinationButtonClicked(QRVDestinationButtonControl* tile) = 0;
};

// The labels of a tile, depth-first in child order. A label is taken whole: widgets inside a
// label are not searched (QObject::findChildren would descend into them).
QList<QLabel*> allTextFields(const QList<QWidget*>& views);

// The direct child widgets of a widget, in child order.
QList<QWidget*> childWidgets(const QWidget* widget);

// One clickable destination tile of the preset editor sheet. Its objectName is the destination
// identifier that presets store; its label is the text of its first label. The tiles of a row
// are one stop of the Tab order (the selected tile, else the one last focused, else the first):
// the arrow keys move between them and Space or Return chooses, as a click does.
class QRVDestinationButtonControl : public QWidget {
    Q_OBJECT
public:
    explicit QRVDestinationButtonControl(QWidget* parent = nullptr);

    // The labels drawn gray while selected. The owner of the list (the application) keeps it
    // alive; without a list no label counts as disabled.
    static void setDisabledDestinations(const QStringList* list);
    static const QStringList* disabledDestinations();

    QString identifier() const { return objectName(); }

    QRVDestinationButtonControlDelegate* delegate() const { return delegate_; }
    void setDelegate(QRVDestinationButtonControlDelegate* delegate) { delegate_ = delegate; }

    bool isSelected() const { return selected_; }
    bool inArea() const { return inArea_; }

    virtual void select();
    virtual void deselect();
    virtual QString labelText() const;

    // The colour of the rounded background in the current state; invalid when none is drawn.
    QColor backgroundColor() const;

    // Makes this tile the row's one Tab stop.
    void becomeTabStop();

protected:
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTextColor(const QColor& color);
    QList<QRVDestinationButtonControl*> rowTiles() const;
    void focusNeighbour(int step);
    void paintFocusFrame(QPainter& painter);

    bool selected_ = false;
    bool inArea_ = false;
    QRVDestinationButtonControlDelegate* delegate_ = nullptr;
};
