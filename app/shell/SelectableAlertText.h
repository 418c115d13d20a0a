#pragma once

#include <QTextEdit>

// A text of an alert that the user may need to copy, such as an address to open themselves:
// shown whole, wrapped at any character where no word boundary comes (an address has none),
// selectable with the mouse and the keyboard, never editable. It asks the layout for the height
// its wrapped lines take at the width it is given.
class SelectableAlertText : public QTextEdit {
    Q_OBJECT
public:
    // The least width it asks for; a shorter text asks for its own width.
    static constexpr int preferredWidth = 420;

    explicit SelectableAlertText(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
