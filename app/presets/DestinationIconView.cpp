#include "DestinationIconView.h"

#include "PresetImages.h"

#include <QPainter>

DestinationIconView::DestinationIconView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DestinationIconView::paintEvent(QPaintEvent*) {
    const QImage image = presetImageNamed(property("imageName").toString());
    if (image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, image);
}
