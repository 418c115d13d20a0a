#include "LinkTextLabel.h"

#include <QFocusEvent>
#include <QTextBlock>
#include <QTextDocument>

namespace {

bool documentHasLinks(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isAnchor()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

LinkTextLabel::LinkTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::MarkdownText);
    setOpenExternalLinks(false);
}

void LinkTextLabel::setMarkdown(const QString& markdown) {
    QTextDocument document;
    document.setMarkdown(markdown);
    plainLength_ = document.characterCount() - 1;
    hasLinks_ = documentHasLinks(document);
    setText(markdown);
    if (hasLinks_) {
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        setFocusPolicy(Qt::NoFocus);
    }
}

void LinkTextLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    if (!hasLinks_) {
        return;
    }
    // Back in an active window, the link that had the focus keeps it.
    const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (!byTab && hasSelectedText()) {
        return;
    }
    // From the end of the text back to its last link, or from its start on to its first.
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    setSelection(backwards ? plainLength_ : 0, 0);
    focusNextPrevChild(!backwards);
}
