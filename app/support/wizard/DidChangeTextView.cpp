#include "wizard/DidChangeTextView.h"

namespace wizard {

DidChangeTextView::DidChangeTextView(QWidget* parent) : QTextEdit(parent) {
    // Connected here, before anyone else can connect: Qt calls slots in connection order.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (delegate_) {
            delegate_->textViewDidChangeText();
        }
    });
}

} // namespace wizard
