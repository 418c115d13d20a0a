#pragma once

#include <QWidget>

// The picture of a destination tile: the application image named by the dynamic property
// "imageName", scaled into the view. Not a label, so the tile's label walk passes it by.
class DestinationIconView : public QWidget {
    Q_OBJECT
public:
    explicit DestinationIconView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
