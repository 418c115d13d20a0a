#pragma once

#include <QToolButton>

// The small button that puts a text on the clipboard: a clipboard symbol that turns into a
// shrunken tick for 600 ms after each click. Every click copies and schedules its own reset.
class CopyButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int resetDelayMs = 600;

    explicit CopyButton(const QString& textToCopy, QWidget* parent = nullptr);

    const QString& textToCopy() const { return textToCopy_; }
    bool copied() const { return copied_; }
    QString imageName() const;

signals:
    void copiedChanged(bool copied);

private:
    void copy();
    void setCopied(bool copied);

    QString textToCopy_;
    bool copied_ = false;
};
