#pragma once

#include "Plist.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Keeps secrets out of a support archive, which may end up in a publicly readable bucket.
// Presets lose their stream key, password and tokens, and keep their addresses with the user
// part and the secret query values (SRT passphrase and stream identifier) masked; settings
// files lose every entry whose key names a credential. Everything comes back as bytes to
// write; nothing here touches a file.
class SecretsFilter {
public:
    // What stands in for a masked part of an address.
    static const QString mask; // "***"

    // A preset dictionary without its secret fields. Other values are unchanged but for
    // addresses, which are masked by maskURL().
    static qrv::plist::Value filterPreset(const qrv::plist::Value& preset);
    // A preset file (XML or binary property list) filtered and written as XML; nullopt when the
    // bytes are not a dictionary property list or the result cannot be written as XML.
    static std::optional<QByteArray> filterPresetFile(const QByteArray& bytes);

    // True for a settings key that names a credential (password, passphrase, secret, token,
    // credential, API key, access key), in any case.
    static bool isSecretSettingKey(const QString& key);
    // An INI file without the lines whose key names a credential.
    static QByteArray filterSettingsIni(const QByteArray& bytes);
    // A property-list settings file without such keys at any depth, as XML; nullopt when the
    // bytes do not parse or cannot be written as XML.
    static std::optional<QByteArray> filterSettingsPlist(const QByteArray& bytes);
    // By the file's name: ".ini" and ".plist" (any case) are filtered; nullopt for any other
    // kind of file, which the caller skips.
    static std::optional<QByteArray> filterSettingsFile(const QString& fileName, const QByteArray& bytes);

    // "scheme://user:pass@host/..." → "scheme://***@host/..."; the value of every secret query
    // item ("passphrase=X", "streamid=X") → "***". The result is what masking both until
    // nothing changes gives (a "/" that ended the login part may go with a masked value, and a
    // masked login may free a secret item), found in time linear in the length of the text.
    static QString maskURL(const QString& url);
};
