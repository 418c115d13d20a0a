#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;
class UserDefaults;

// Keeps a window's frame in the user defaults under a name, as the text "x y width height" (the
// frame's position, the content's size): restored when the name is set, stored after moves and resizes
// (debounced) and when the window closes. A stored frame that does not parse or lies on no screen is ignored
// and the window is centred; a window of fixed size takes only the position. Either way the window
// then keeps inside its screen (WindowScreenFit). Lives as a child of the window.
class WindowFrameAutosave : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 400;

    // Restores the window's frame now; returns the helper (owned by the window).
    static WindowFrameAutosave* setFrameAutosaveName(QWidget* window, const QString& name,
                                                     UserDefaults& defaults);
    // The helper of a window, or nullptr.
    static WindowFrameAutosave* of(const QWidget* window);

    QString name() const { return name_; }
    bool restoredFromDefaults() const { return restored_; }
    void saveNow();

    // Centres a window on the screen it is on (or the primary screen), inside its usable area.
    static void centre(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrameAutosave(QWidget* window, QString name, UserDefaults& defaults);
    bool restore();

    QPointer<QWidget> window_;
    QString name_;
    UserDefaults& defaults_;
    QTimer saveTimer_;
    bool restored_ = false;
};
