#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps a window floating above the program's other windows while the program is active, and
// at the normal level while it is not. It also steps down while any other window of the program
// is up that is not one of its main windows: a dialog, a panel (About), an alert, modal or not.
// The window manager keeps such a window in the layer of the window it belongs to, so the
// floating window would hide it and the focus it takes. Dialogs of the window itself share its
// layer and leave it floating. Lives as a child of the window.
class FloatingWindowLevel : public QObject {
    Q_OBJECT
public:
    // Sets the window's level at once, so that a window not yet shown is first mapped with it.
    static FloatingWindowLevel* keepFloating(QWidget* window);
    // The helper of a window, or nullptr.
    static FloatingWindowLevel* of(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FloatingWindowLevel(QWidget* window);
    // shown and hidden: a dialog whose visibility is changing, counted as the event says.
    void update(const QWidget* shown = nullptr, const QWidget* hidden = nullptr);
    bool belongsToWindow(const QWidget* dialog) const;
    bool windowOfTheProgramIsUp(const QWidget* shown, const QWidget* hidden) const;

    QPointer<QWidget> window_;
    Qt::ApplicationState state_;
};
