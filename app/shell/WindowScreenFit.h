#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;
class QWindow;

// Keeps a window, frame included, inside the usable area of its screen (the area that panels
// leave free): each time it is shown, and again once the window manager has put its frame
// around it (the frame's size may come last, after the window's exposure and moves). A window
// too large for the area is made smaller, down to its smallest size; one still too large keeps
// its title bar at the top of the area. A window of fixed size keeps that size where it fits and
// gets the largest one that fits elsewhere. Lives as a child of the window.
class WindowScreenFit : public QObject {
    Q_OBJECT
public:
    // Installs the helper (or updates the one installed) and fits the window now. smallest is
    // the content size the window may be reduced to (the window's minimum size when empty);
    // scrollBarsRoom is added across the side that was reduced, where scroll bars then appear.
    static WindowScreenFit* keepInside(QWidget* window, QSize smallest = {}, QSize scrollBarsRoom = {});
    static WindowScreenFit* of(const QWidget* window);

    // The frame (geometry of the window with its decorations) moved and shrunk into available:
    // the content keeps at least smallest, the frame's top left corner stays inside.
    static QRect fittedFrame(const QRect& frame, const QMargins& margins, const QSize& smallest,
                             const QRect& available);
    // The screen a frame belongs to: the one under its centre, else the one it overlaps most,
    // else the primary screen.
    static QScreen* screenFor(const QRect& frame);

    // Moves and resizes the window into its screen now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowScreenFit(QWidget* window, QSize smallest, QSize scrollBarsRoom);
    QMargins frameMargins() const;
    QSize wantedSize() const;
    void fitIfFrameChanged();

    QPointer<QWidget> window_;
    QPointer<QWindow> watchedHandle_;
    QSize smallest_;
    QSize scrollBarsRoom_;
    // The size a window of fixed size asks for; empty for a resizable window.
    QSize fixedSize_;
    QMargins fittedMargins_;
    bool fitting_ = false;
};
