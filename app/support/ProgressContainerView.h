#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// The layout both progress faces share: the indicator on top, then a line with the text and a
// small cancel button, and an optional sub-line. The cancel button runs the face's action.
class ProgressContainerView : public QWidget {
    Q_OBJECT
public:
    ProgressContainerView(QWidget* indicator, const QString& text, std::optional<QString> subText,
                          std::function<void()> cancelAction, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSubText(const QString& subText);

    QWidget* indicator() const { return indicator_; }
    QLabel* textLabel() const { return text_; }
    QLabel* subTextLabel() const { return subText_; }
    QToolButton* cancelButton() const { return cancel_; }

private:
    QWidget* indicator_;
    QLabel* text_;
    QLabel* subText_ = nullptr;
    QToolButton* cancel_;
};
