#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class FilePanel;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QStackedWidget;
class QToolButton;

// The incident form's section for the user's own files: a drop area that lists them, plus and
// minus buttons and the running total. It refuses silently: duplicates, anything but a regular
// file, a file over the per-file limit, or one that takes the sum over the total limit.
class AdditionalFilesView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 defaultMaxFileSize = 104857600;
    static constexpr qint64 defaultMaxTotalFileSize = 1073741824;

    AdditionalFilesView(qint64 maxFileSize, qint64 maxTotalFileSize, std::shared_ptr<FilePanel> filePanel,
                        QWidget* parent = nullptr);

    // A regular file's size (a link gives its target's); none for anything else or an unreadable one.
    static std::optional<qint64> fileSize(const QUrl& url);

    const QList<QUrl>& additionalFiles() const { return additionalFiles_; }
    qint64 totalFileSize() const { return totalFileSize_; }
    QString totalSizeText() const;

    void addFile(const QUrl& url);
    void removeSelectedFiles();
    void showOpenPanel();
    // Adds the local files among the dropped URLs; true when any was offered to addFile.
    bool handleDrop(const QMimeData* data);

    QListWidget* fileList() const { return list_; }
    QLabel* totalLabel() const { return total_; }
    QToolButton* plusButton() const { return plus_; }
    QToolButton* minusButton() const { return minus_; }
    QWidget* fileArea() const { return area_; }

signals:
    void additionalFilesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void elideName(QListWidgetItem* item) const;

    qint64 maxFileSize_;
    qint64 maxTotalFileSize_;
    std::shared_ptr<FilePanel> filePanel_;
    QList<QUrl> additionalFiles_;
    // Each entry's size as it was added: a removal subtracts exactly what the addition added,
    // also for a file that has changed or gone since.
    QList<qint64> sizes_;
    qint64 totalFileSize_ = 0;
    QWidget* area_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* total_ = nullptr;
    QToolButton* plus_ = nullptr;
    QToolButton* minus_ = nullptr;
};
