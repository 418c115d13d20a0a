#pragma once

#include <QDialog>
#include <QPixmap>

// The sheet that holds the progress screens, over its window's whole content. The content
// shows through dimmed behind a raised card, so nothing of the form reads half covered. Its
// cancel buttons end it, and so do Escape and a close by the window manager, which ask for the
// same cancel; the window's close keys close the window. The sheet is not modal: whoever shows it keeps the
// form under it from taking input, while the window's own close still reaches the window.
class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    // Room between the card's edge and the progress screen.
    static constexpr int cardPadding = 20;

    explicit ProgressSheet(QWidget* window);

    // Puts the progress screen on the card, in the middle of the sheet.
    void addContent(QWidget* content);

    // The card: the progress screen and its padding, centred.
    QRect cardRect() const;

    // Escape or a close by the window manager: the run is asked to cancel, which takes the sheet
    // away.
    void reject() override;

signals:
    void cancelRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Over the window's content, wherever the window goes.
    void followWindow();

    QWidget* window_;
    QPixmap backdrop_;
};
