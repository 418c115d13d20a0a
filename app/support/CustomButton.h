#pragma once

#include <QAbstractButton>
#include <QPropertyAnimation>

#include <functional>

// The contact-support window's large button: a symbol and a title on a rounded card with a soft
// shadow. Hovering tints the title with the accent colour, strengthens the shadow and grows the
// card slightly. With large set, symbol and title sit at the leading edge, else centred.
class CustomButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal hoverScale READ hoverScale WRITE setHoverScale)
public:
    struct Frame {
        int width = 0;
        int height = 0;
        bool large = false;
    };

    CustomButton(const QString& imageName, int imageSize, const QString& text, Frame frame,
                 std::function<void()> action, QWidget* parent = nullptr);

    const QString& imageName() const { return imageName_; }
    int imageSize() const { return imageSize_; }
    const Frame& buttonFrame() const { return frame_; }
    bool isHovered() const { return isHovered_; }
    // The title's colour now: the accent while hovered, the text colour otherwise.
    QColor titleColor() const;

    qreal hoverScale() const { return hoverScale_; }
    void setHoverScale(qreal scale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString imageName_;
    int imageSize_;
    Frame frame_;
    bool isHovered_ = false;
    qreal hoverScale_ = 1.0;
    QPropertyAnimation scaleAnimation_;
};
