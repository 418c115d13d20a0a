#pragma once

#include <QChar>
#include <QString>

#include <optional>

// The support-desk client's text rules: comment bodies, the text scan of a command-line
// transport's output, and the tags it derives from names and versions. Qt Core only.
class ZendeskText {
public:
    // A scan stops at this position of the text however long it is.
    static constexpr qsizetype scanBound = 100001;

    struct ScanResult {
        QString value;
        // The scan stopped at `scanBound` before the end character or the text's end.
        bool reachedBound = false;
    };

    // The characters after `key` up to, not including, `endChar` or the end of the text; ""
    // when the key is absent.
    static ScanResult valueForKey(const QString& key, const QString& text, QChar endChar);
    // Free text for an HTML comment body: '"' → "'", tab → blank, line feed → "<br>", and a
    // backslash followed by anything but n or t → "|". Applying it twice changes nothing more.
    static QString encodeStringForPost(const std::optional<QString>& text);
    // "osx_<major>.<minor>" of a version text, "unknown_os" without a dot.
    static QString osTag(const QString& version);
    // The name without digits, then blanks, at either end ("Sendaro 2" → "Sendaro").
    static QString trimmedApplicationName(const QString& name);
    // A model name as a tag: lower case, blanks as "_" ("Studio Box 2" → "studio_box_2").
    static QString deviceModelTag(const QString& modelName);
};
