#include "PresetTableCellView.h"

#include "PresetsArrayController.h"
#include "QRVStreamingPreset.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kMargin = 8;

} // namespace

PresetTableCellView::PresetTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

QRect PresetTableCellView::settingsButtonRect(const QRect& rect) {
    return {rect.right() - kMargin - kButtonSize + 1, rect.top() + (rect.height() - kButtonSize) / 2,
            kButtonSize, kButtonSize};
}

QSize PresetTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

QPixmap PresetTableCellView::iconFor(const QModelIndex& index) const {
    const auto* model = qobject_cast<const PresetsArrayController*>(index.model());
    const auto preset = model ? model->presetAt(index.row()) : nullptr;
    // The picture the editor stored with the preset; the destination's own picture otherwise.
    if (preset) {
        if (const auto data = preset->destinationIconData(); data && !data->empty()) {
            const QByteArray bytes(reinterpret_cast<const char*>(data->data()), qsizetype(data->size()));
            // The bytes themselves are the key (stored shared, compared only on a hash match).
            const QByteArray& key = bytes;
            auto it = icons_.constFind(key);
            if (it == icons_.constEnd()) {
                const QImage image = QImage::fromData(bytes);
                it = icons_.insert(key, image.isNull() ? QPixmap()
                                                       : QPixmap::fromImage(image.scaled(
                                                             kIconSize, kIconSize, Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation)));
            }
            if (!it->isNull()) {
                return *it;
            }
        }
    }
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (image.isNull()) {
        return {};
    }
    const QByteArray key = "destination:" + QByteArray::number(image.cacheKey());
    auto it = icons_.constFind(key);
    if (it == icons_.constEnd()) {
        it = icons_.insert(key, QPixmap::fromImage(image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation)));
    }
    return *it;
}

void PresetTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    painter->save();
    const QRect rect = option.rect;
    const QPixmap icon = iconFor(index);
    const QRect iconRect(rect.left() + kMargin, rect.top() + (rect.height() - kIconSize) / 2, kIconSize,
                         kIconSize);
    if (!icon.isNull()) {
        const QPoint origin =
            iconRect.topLeft() + QPoint((kIconSize - icon.width()) / 2, (kIconSize - icon.height()) / 2);
        painter->drawPixmap(origin, icon);
    }
    const QRect button = settingsButtonRect(rect);
    const QRect textRect(iconRect.right() + kMargin, rect.top(),
                         button.left() - iconRect.right() - 2 * kMargin, rect.height());
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(name, Qt::ElideRight, textRect.width()));

    QStyleOptionToolButton tool;
    tool.rect = button;
    tool.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
    if (pressed_ == index) {
        tool.state |= QStyle::State_Sunken;
    }
    tool.subControls = QStyle::SC_ToolButton;
    tool.toolButtonStyle = Qt::ToolButtonIconOnly;
    if (settingsIcon_.isNull()) {
        settingsIcon_ = style->standardIcon(QStyle::SP_FileDialogDetailedView);
    }
    tool.icon = settingsIcon_;
    tool.iconSize = QSize(16, 16);
    style->drawComplexControl(QStyle::CC_ToolButton, &tool, painter, option.widget);
    painter->restore();
}

bool PresetTableCellView::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool inButton = mouse->button() == Qt::LeftButton &&
                          settingsButtonRect(option.rect).contains(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = inButton ? index : QModelIndex();
        return inButton;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        return inButton;
    }
    const bool clicked = inButton && pressed_ == index;
    pressed_ = QModelIndex();
    if (clicked) {
        emit settingsButtonPushed(index);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
