/*
 * Builds the collecting face on the shared progress layout, with a new turning ring and no
 * sub-line, and swaps its text when the run moves on to zipping.
 */
#include "ProfilingProgressView.h"

#include "ProfilingProgressIndicator.h"

ProfilingProgressView::ProfilingProgressView(std::function<void()> cancelAction, bool isZipping,
                                             QWidget* parent)
    : ProgressContainerView(new ProfilingProgressIndicator, textFor(isZipping), std::nullopt,
                            std::move(cancelAction), parent) {
    setObjectName(QStringLiteral("ProfilingProgressView"));
}

void ProfilingProgressView::setZipping(bool isZipping) {
    setText(textFor(isZipping));
}

// The one place both texts are chosen, for the constructor and setZipping alike.
QString ProfilingProgressView::textFor(bool isZipping) {
    return isZipping ? QStringLiteral("Zipping logs...") : QStringLiteral("Collecting logs...");
}
