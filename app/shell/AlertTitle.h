#pragma once

#include <QString>

class QMessageBox;

// What an alert's title bar shows, and room to show it. The window manager cuts a title that is
// wider than its window; message boxes size themselves to their texts and buttons only.
class AlertTitle {
public:
    // Room kept beside the title for the title bar's own buttons and margins.
    static constexpr int titleBarAllowance = 120;

    // The program's display name: the bundle's CFBundleName, else the application's.
    static QString programName();
    // The least width at which the box's title shows whole: the title in a bold face (as title
    // bars draw it) and the allowance.
    static int widthForTitle(const QMessageBox& box);
    // Widens the box to that width. Call after its texts are set: setting them lays it out anew.
    static void makeRoomForTitle(QMessageBox& box);
};
