#pragma once

#include <QTextEdit>

namespace wizard {

// Told of every edit of a DidChangeTextView. The default does nothing: a delegate that does not
// care still lets the view edit normally.
class DidChangeTextView_Protocol {
public:
    virtual ~DidChangeTextView_Protocol() = default;
    virtual void textViewDidChangeText() {}
};

// A text view that reports every edit to its delegate before any other listener of
// textChanged hears of it. The delegate is not owned.
class DidChangeTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit DidChangeTextView(QWidget* parent = nullptr);

    DidChangeTextView_Protocol* delegate() const { return delegate_; }
    void setDelegate(DidChangeTextView_Protocol* delegate) { delegate_ = delegate; }

private:
    DidChangeTextView_Protocol* delegate_ = nullptr;
};

} // namespace wizard
