#pragma once

#include <QString>
#include <QUrl>

class Bundle;
class UserDefaults;

// Where the support desk lives and how the program signs in to it. The desk's address and the
// support account come from the build (the information dictionary); each can be overridden in the
// user defaults. The API token is a secret: it never reaches a log line.
struct SupportDeskSettings {
    static const QString baseURLKey;      // "DeskBaseURL"
    static const QString supportEmailKey; // "DeskSupportEmail"
    static const QString apiTokenKey;     // "DeskAPIToken"

    QUrl baseURL;
    QString supportEmail;
    QString apiToken;

    // Registers the three defaults (in memory only, never written) from the bundle and reads them.
    static SupportDeskSettings fromDefaults(UserDefaults& defaults, const Bundle& bundle);
    // The running program's bundle and standard defaults.
    static SupportDeskSettings fromDefaults();
    // The defaults as registered: "DeskBaseURL" is the bundle's QRVHelpCenterURL,
    // "DeskSupportEmail" its QRVDeskSupportEmail.
    static void registerDefaults(UserDefaults& defaults, const Bundle& bundle);
};
