#pragma once

#include <QWidget>

namespace wizard {

// A plain container that fills itself with the control background and outlines its bounds with
// the separator colour, both taken from the palette so they follow the system appearance.
class NavigationContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace wizard
