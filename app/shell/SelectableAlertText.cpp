/*
 * Builds a read-only, selectable plain-text view for alerts that sizes itself to show all its text
 * instead of scrolling. Its width is the text's natural width capped at preferredWidth, and its
 * height is measured on a copy of the document at that width. resizeEvent asks the layout to
 * measure again whenever the width changes.
 */
#include "SelectableAlertText.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QTextOption wrapAnywhere() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

SelectableAlertText::SelectableAlertText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("selectableAlertText"));
    setReadOnly(true);
    setAcceptRichText(false);
    document()->setDefaultTextOption(wrapAnywhere());
    setPlainText(text);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::StrongFocus);
    // Read as the alert's other text, on its background; the whole text shows, nothing scrolls.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SelectableAlertText::heightForWidth(int width) const {
    // Measuring on a clone means setting its text width leaves the layout of the shown document
    // untouched.
    std::unique_ptr<QTextDocument> measure(document()->clone());
    // Kept at 1 pixel or more, so a zero or tiny width still measures a definite height.
    measure->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return static_cast<int>(std::ceil(measure->size().height())) + 2 * frameWidth();
}

QSize SelectableAlertText::sizeHint() const {
    std::unique_ptr<QTextDocument> measure(document()->clone());
    // A width of -1 turns wrapping off, so idealWidth is the longest unwrapped line.
    measure->setTextWidth(-1);
    const int natural = static_cast<int>(std::ceil(measure->idealWidth())) + 2 * frameWidth();
    const int width = std::min(natural, preferredWidth);
    return {width, heightForWidth(width)};
}

QSize SelectableAlertText::minimumSizeHint() const {
    // Equal to the hint, so a layout cannot shrink the view below the size that shows the whole
    // text.
    return sizeHint();
}

void SelectableAlertText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width may wrap the text into a different number of lines.
    updateGeometry();
}
