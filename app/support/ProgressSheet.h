#pragma once

#include <QDialog>
#include <QPixmap>

// The sheet that holds the progress screens: modal to its window only, over the window's whole
// content. The content shows through dimmed behind a raised card, so nothing of the form reads
// half covered. Escape does not end it: its own cancel buttons do.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Over the window's content, wherever the window goes.
    void followWindow();

    QWidget* window_;
    QPixmap backdrop_;
};
