#pragma once

#include <QString>
#include <QUrl>

// Hands an address to another program of the desktop: a web page to the web browser, a folder
// to the file manager. When no program takes it (no browser installed, say), the user is told
// once, with the address itself, so that they can open it on their own.
class DesktopHandOff {
public:
    // Whether a program took the address. When none did, the alert follows from the event loop.
    static bool openURL(const QUrl& url);
    // A link of a text shown to the user: texts may be translated, so only web pages over TLS
    // are opened from them; any other link is ignored.
    static void openWebLink(const QString& link);
};
