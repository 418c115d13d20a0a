#pragma once

#include <QScrollArea>

// A scroll area that asks for the whole size of its content, so a window holding it opens at
// its natural size and scrolls only where the screen is too small for it.
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
