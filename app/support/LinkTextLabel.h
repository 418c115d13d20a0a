#pragma once

#include <QLabel>

// A text whose links the keyboard reaches as the mouse does: each link is a stop of the focus
// chain, in reading order, and the focused link shows selected; Return opens it. Tab into the
// text lands on its first link (Shift+Tab on its last), never on the text with no link shown. A
// text without links is no stop at all.
class LinkTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkTextLabel(QWidget* parent = nullptr);

    // The text, in markdown.
    void setMarkdown(const QString& markdown);
    bool hasLinks() const { return hasLinks_; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    int plainLength_ = 0;
    bool hasLinks_ = false;
};
