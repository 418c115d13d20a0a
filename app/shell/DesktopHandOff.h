#pragma once

#include <QString>
#include <QUrl>

// Hands an address to another program of the desktop: a web page to the web browser, a folder
// to the file manager. When no program takes it (no browser installed, say), the user is told
// once, with the address itself, selectable, so that they can open it on their own.
//
// The desktop's opener, xdg-open, is run directly and its exit status read from the event loop:
// it reports a failure only through that status, after it has started. Where it is missing, the
// toolkit's own hand-off is asked, which says at once whether something took the address.
class DesktopHandOff {
public:
    // An opener still running after this long has handed the address over to a program it runs
    // in its foreground (a browser started afresh): its later status says nothing of the hand-off.
    static constexpr int openerVerdictMs = 20000;

    // Returns at once; a failure is told from the event loop.
    static void openURL(const QUrl& url);
    // A link of a text shown to the user: texts may be translated, so only web pages over TLS
    // are opened from them; any other link is ignored.
    static void openWebLink(const QString& link);

private:
    static void runOpener(const QString& opener, const QUrl& url);
    static void tellNotOpened(const QUrl& url, const QString& why);
};
