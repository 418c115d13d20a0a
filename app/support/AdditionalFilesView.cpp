/*
 * A drop area and list for choosing extra local files to attach, with plus and minus buttons and a
 * total-size label. Dropped files and files picked in the file panel both go through addFile,
 * which skips duplicates and enforces the per-file and total size limits; the minus button and
 * Delete or Backspace remove the selection. additionalFiles_ and sizes_ are parallel lists kept at
 * the same indexes, and totalFileSize_ is their sum. Adding and removing end in refresh, which
 * picks the placeholder or list page, enables minus and recolours the total, and both emit
 * additionalFilesChanged.
 */
#include "AdditionalFilesView.h"

#include "FilePanel.h"
#include "SupportTexts.h"
#include "SystemSymbol.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The drop area's fixed size; the width also caps the whole view.
constexpr int areaWidth = 400;
constexpr int areaHeight = 150;

// Page 0 of the stack; refresh shows it whenever no file is listed.
QWidget* makePlaceholder(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(
        SystemSymbol::pixmap(QStringLiteral("tray.and.arrow.down.fill"), QSize(40, 40), Qt::gray));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto* text = new QLabel(QObject::tr("Drag & Drop files here"), page);
    text->setObjectName(QStringLiteral("placeholder"));
    QFont italic = text->font();
    italic.setItalic(true);
    text->setFont(italic);
    text->setStyleSheet(QStringLiteral("color: gray;"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

// A 10-pixel icon in a fixed 14-pixel button, tinted with the parent's text colour as it is when
// the button is made.
QToolButton* makeFooterButton(const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(symbol);
    button->setAutoRaise(true);
    button->setIconSize(QSize(10, 10));
    button->setIcon(
        SystemSymbol::tintedIcon(symbol, QSize(10, 10), parent->palette().color(QPalette::WindowText)));
    button->setFixedSize(14, 14);
    return button;
}

} // namespace

// The event filter goes on the area for drag and drop, on the list for keys and on its viewport
// for resizes; the closing refresh sets the empty state.
AdditionalFilesView::AdditionalFilesView(qint64 maxFileSize, qint64 maxTotalFileSize,
                                         std::shared_ptr<FilePanel> filePanel, QWidget* parent)
    : QWidget(parent), maxFileSize_(maxFileSize), maxTotalFileSize_(maxTotalFileSize),
      filePanel_(std::move(filePanel)) {
    setObjectName(QStringLiteral("AdditionalFilesView"));
    setMaximumWidth(areaWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* header = new QLabel(tr("Additional Files (up to 100 MB per file)"), this);
    header->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(header);

    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("fileArea"));
    area_->setFixedSize(areaWidth, areaHeight);
    // Drops are taken on area_ only and handled in this object's eventFilter, not by drop handlers
    // of the view itself.
    area_->setAcceptDrops(true);
    area_->setAttribute(Qt::WA_StyledBackground);
    area_->setStyleSheet(QStringLiteral("#fileArea { background: palette(base); border-radius: 12px; }"));
    area_->installEventFilter(this);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(3, 3, 3, 3);
    pages_ = new QStackedWidget(area_);
    pages_->addWidget(makePlaceholder(pages_));
    list_ = new QListWidget(pages_);
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Names are cut in the middle to the row's width, so that the extension stays in view; the
    // list never scrolls sideways.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    // The list becomes page 1, the index refresh switches to once a file exists.
    pages_->addWidget(list_);
    areaLayout->addWidget(pages_);
    column->addWidget(area_);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(2, 0, 5, 0);
    plus_ = makeFooterButton(QStringLiteral("plus"), this);
    minus_ = makeFooterButton(QStringLiteral("minus"), this);
    connect(plus_, &QToolButton::clicked, this, &AdditionalFilesView::showOpenPanel);
    connect(minus_, &QToolButton::clicked, this, &AdditionalFilesView::removeSelectedFiles);
    // Keeps minus in step with the selection between refreshes.
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { minus_->setEnabled(!list_->selectedItems().isEmpty()); });
    footer->addWidget(plus_);
    footer->addWidget(minus_);
    footer->addStretch(1);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("totalSize"));
    footer->addWidget(total_);
    column->addLayout(footer);
    refresh();
}

// None for a non-local URL, a missing path or anything but a regular file, which makes addFile
// reject it.
std::optional<qint64> AdditionalFilesView::fileSize(const QUrl& url) {
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    // Only regular files: reading a FIFO or a device would block the collector.
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile()) {
        return std::nullopt;
    }
    return info.size();
}

QString AdditionalFilesView::totalSizeText() const {
    return support::totalSizeText(totalFileSize_);
}

void AdditionalFilesView::addFile(const QUrl& url) {
    if (additionalFiles_.contains(url)) {
        return;
    }
    const auto size = fileSize(url);
    // Limits are inclusive: with 150 of a 200 total used, a 50-byte file fits and a 60-byte one is
    // refused; a refused file is dropped without notice.
    if (!size || *size > maxFileSize_ || totalFileSize_ + *size > maxTotalFileSize_) {
        return;
    }
    // The size is kept at its URL's index, so removal subtracts exactly what was added even if the
    // file has changed on disk since.
    additionalFiles_.append(url);
    sizes_.append(*size);
    totalFileSize_ += *size;
    auto* item = new QListWidgetItem(list_);
    // The URL is the key removal looks up; the shown text is elided and cannot serve.
    item->setData(Qt::UserRole, url);
    item->setToolTip(url.toLocalFile());
    elideName(item);
    refresh();
    emit additionalFilesChanged();
}

void AdditionalFilesView::removeSelectedFiles() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    for (QListWidgetItem* item : selected) {
        // The URL's index in additionalFiles_ is also its size's index in sizes_; an item with no
        // entry is skipped.
        const qsizetype index = additionalFiles_.indexOf(item->data(Qt::UserRole).toUrl());
        if (index < 0) {
            continue;
        }
        totalFileSize_ -= sizes_.takeAt(index);
        additionalFiles_.removeAt(index);
        // Deleting the item also takes it out of the list widget.
        delete item;
    }
    list_->clearSelection();
    refresh();
    // Emitted whenever something was selected, even if no entry matched.
    if (!selected.isEmpty()) {
        emit additionalFilesChanged();
    }
}

void AdditionalFilesView::showOpenPanel() {
    // Nothing runs without a panel or while the window is hidden.
    if (!filePanel_ || !window()->isVisible()) {
        return;
    }
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseFile;
    options.allowsMultipleSelection = true;
    options.parentWindow = window();
    // The guard catches the view being destroyed during the modal call, before its result is used.
    QPointer<AdditionalFilesView> self(this);
    const FilePanelResult result = filePanel_->runModal(options, nullptr, {});
    if (!self || !result.ok) {
        return;
    }
    // Directories are skipped; each file goes through addFile, so the size limits and duplicate
    // check apply.
    for (const QString& path : result.paths) {
        if (!QFileInfo(path).isDir()) {
            addFile(QUrl::fromLocalFile(path));
        }
    }
}

bool AdditionalFilesView::handleDrop(const QMimeData* data) {
    bool offered = false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) {
            continue;
        }
        // The URL is rebuilt from its local path, so it takes the same form as one from the file
        // panel for the duplicate check.
        addFile(QUrl::fromLocalFile(url.toLocalFile()));
        // True once any local non-directory file is offered, even when addFile refuses it.
        offered = true;
    }
    return offered;
}

bool AdditionalFilesView::eventFilter(QObject* watched, QEvent* event) {
    // Delete and Backspace on the list remove the selection and are consumed.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            removeSelectedFiles();
            return true;
        }
    }
    // list_ is tested because the filter on area_ is installed before list_ exists; a resize
    // re-elides every row to the new width.
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Resize) {
        for (int row = 0; row < list_->count(); ++row) {
            elideName(list_->item(row));
        }
    }
    if (watched != area_) {
        return QWidget::eventFilter(watched, event);
    }
    // Drag entries are consumed either way but accepted only when they carry URLs.
    if (event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
        }
        return true;
    }
    // A drop is consumed either way but accepted only when handleDrop offered at least one file.
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (handleDrop(drop->mimeData())) {
            drop->acceptProposedAction();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// With a viewport 394 pixels wide and a style margin of 2, names get 394 - 2*3 = 388 pixels.
void AdditionalFilesView::elideName(QListWidgetItem* item) const {
    // The row's text area: the viewport less the margins the item delegate keeps on each side.
    const int margin = list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
    const int width = list_->viewport()->width() - 2 * margin;
    const QString name = item->data(Qt::UserRole).toUrl().fileName();
    item->setText(list_->fontMetrics().elidedText(name, Qt::ElideMiddle, width));
}

void AdditionalFilesView::refresh() {
    // Page 0 is the placeholder, page 1 the list.
    pages_->setCurrentIndex(additionalFiles_.isEmpty() ? 0 : 1);
    minus_->setEnabled(!list_->selectedItems().isEmpty());
    total_->setText(totalSizeText());
    QPalette palette = total_->palette();
    // Near the limit the total turns red, otherwise it takes this view's placeholder colour.
    palette.setColor(QPalette::WindowText, support::totalSizeIsNearLimit(totalFileSize_)
                                               ? QColor(Qt::red)
                                               : this->palette().color(QPalette::PlaceholderText));
    total_->setPalette(palette);
}
