/*
 * Turns the release-notes answer into at most one upgrade offer, in two stages. parse keeps the
 * newest release and the newest beta among the entries whose minimum system version the given
 * coarse version meets. candidate then picks what the running version may be offered.
 * chooseUpgrade chains the two and answers nothing when parsing fails; VersionValue::later makes
 * every comparison.
 */
#include "ReleaseNotes.h"

#include "FinderNaming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// The coarse system version an entry needs: first * 100 + second.
long long neededSystemVersion(const QString& minOsVersion) {
    const auto parts = minOsVersion.trimmed().split(u'.');
    // Example: "10.15" gives 1000 + 15 = 1015 and " 11 " gives 1100, the same coarse scale that
    // systemVersion uses.
    long long needed = static_cast<long long>(FinderNaming::intValue(parts.value(0))) * 100;
    if (parts.size() > 1) {
        needed += FinderNaming::intValue(parts[1]);
    }
    return needed;
}

void fold(std::optional<VersionValue>& maximum, const VersionValue& entry) {
    // The first entry seeds the maximum; each later entry keeps whichever of the two later()
    // picks.
    maximum = maximum ? VersionValue::later(entry, *maximum) : entry;
}

} // namespace

std::optional<ReleaseNotes::Choice> ReleaseNotes::parse(const QByteArray& body, int systemVersion) {
    if (body.size() > maximumBodySize) {
        return std::nullopt;
    }
    const auto doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const auto results = doc.object().value(QStringLiteral("results"));
    if (!results.isArray() || results.toArray().isEmpty()) {
        return std::nullopt;
    }
    Choice choice;
    for (const auto& item : results.toArray()) {
        if (!item.isObject()) {
            continue;
        }
        const auto entry = item.toObject();
        const auto version = entry.value(QStringLiteral("version"));
        const auto minOs = entry.value(QStringLiteral("min_os_version"));
        // A missing or null min_os_version means any system; a number there, or a version that is
        // not a string, drops the entry.
        if (!version.isString() || !(minOs.isString() || minOs.isUndefined() || minOs.isNull())) {
            continue;
        }
        const auto minOsText = minOs.toString();
        // Example: systemVersion 1100 skips an entry needing "12.0" (1200) but keeps one needing
        // "11" (1100).
        if (!minOsText.isEmpty() && systemVersion < neededSystemVersion(minOsText)) {
            continue;
        }
        const auto versionText = version.toString();
        if (versionText.isEmpty()) {
            continue;
        }
        const auto value = VersionValue::parse(versionText);
        // Any "b" in the lowercased text marks a beta, so both "2.1b3" and "2.1B" go to the beta
        // slot.
        fold(versionText.toLower().contains(u'b') ? choice.newestBeta : choice.newestRelease, value);
    }
    return choice;
}

std::optional<VersionValue> ReleaseNotes::candidate(const Choice& choice, const VersionValue& running) {
    std::optional<VersionValue> offer = choice.newestRelease;
    // A running release never sees betas; a running beta gets whichever of the newest release and
    // newest beta later() picks.
    if (running.isBeta && choice.newestBeta) {
        offer = offer ? VersionValue::later(*offer, *choice.newestBeta) : *choice.newestBeta;
    }
    if (!offer) {
        return std::nullopt;
    }
    // Both argument orders are checked, and the offer stands only when later() picks it in each,
    // so a version equal to the running one yields nothing.
    const bool differs = !VersionValue::later(running, *offer).sameNumbers(running);
    const bool offerWins = VersionValue::later(*offer, running).sameNumbers(*offer);
    if (differs && offerWins) {
        return offer;
    }
    return std::nullopt;
}

std::optional<VersionValue> ReleaseNotes::chooseUpgrade(const QByteArray& body, const VersionValue& running,
                                                        int systemVersion) {
    const auto choice = parse(body, systemVersion);
    return choice ? candidate(*choice, running) : std::nullopt;
}
