#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QStyledItemDelegate>

// A row of the presets table: the destination picture, the preset's name and a settings button
// at the right end. The button is painted, not a widget of its own, so a list of thousands of
// presets costs only the rows on screen; a click inside it asks for the row's editor.
class PresetTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kIconSize = 28;
    static constexpr int kButtonSize = 24;

    explicit PresetTableCellView(QObject* parent = nullptr);

    // Where the settings button of a row drawn in rect sits.
    static QRect settingsButtonRect(const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // The settings button of the row at index was clicked.
    void settingsButtonPushed(const QModelIndex& index);

private:
    QPixmap iconFor(const QModelIndex& index) const;

    // Presets of one destination carry the same stored picture: decoded once.
    mutable QHash<QByteArray, QPixmap> icons_;
    // The settings button's picture, asked of the style once.
    mutable QIcon settingsIcon_;
    QPersistentModelIndex pressed_;
};
