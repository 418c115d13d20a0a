#pragma once

#include <QTimer>
#include <QWidget>

// The endlessly turning ring of the collecting screen: a ring open by a fifth with a fading
// tail, one clockwise turn every 2 seconds. The angle is a function of the clock alone; a 16 ms
// timer repaints it while it is shown.
class ProfilingProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 16;

    explicit ProfilingProgressIndicator(QWidget* parent = nullptr);

    bool isTurning() const { return timer_.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
};
