#pragma once

#include <QWidget>

// The upload's ring: a grey track, the accent arc filled clockwise from twelve o'clock to the
// progress, and the whole per cent in the middle. Any progress paints: NaN reads as 0 and the
// rest is held to [0, 1].
class UploadProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UploadProgressIndicator(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    QString percentText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0.0;
};
