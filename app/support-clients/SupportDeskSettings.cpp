#include "SupportDeskSettings.h"

#include "Bundle.h"
#include "UserDefaults.h"

#include <QVariantMap>

const QString SupportDeskSettings::baseURLKey = QStringLiteral("DeskBaseURL");
const QString SupportDeskSettings::supportEmailKey = QStringLiteral("DeskSupportEmail");
const QString SupportDeskSettings::apiTokenKey = QStringLiteral("DeskAPIToken");

namespace {

// The desk's agent token shipped with the program. It lets anyone sign in as any customer, so it
// is only a default: a deployment replaces it in the user defaults.
const QString kShippedAPIToken = QStringLiteral("Cb3YnX0bAgD0fYb0StV9tRg4HuO4iGt5VhTpVa8M");

} // namespace

void SupportDeskSettings::registerDefaults(UserDefaults& defaults, const Bundle& bundle) {
    defaults.registerDefaults({
        {baseURLKey, bundle.stringForInfoDictionaryKey(QStringLiteral("QRVHelpCenterURL"))},
        {supportEmailKey, bundle.stringForInfoDictionaryKey(QStringLiteral("QRVDeskSupportEmail"))},
        {apiTokenKey, kShippedAPIToken},
    });
}

SupportDeskSettings SupportDeskSettings::fromDefaults(UserDefaults& defaults, const Bundle& bundle) {
    registerDefaults(defaults, bundle);
    SupportDeskSettings settings;
    settings.baseURL = QUrl(defaults.stringForKey(baseURLKey), QUrl::StrictMode);
    settings.supportEmail = defaults.stringForKey(supportEmailKey);
    settings.apiToken = defaults.stringForKey(apiTokenKey);
    return settings;
}

SupportDeskSettings SupportDeskSettings::fromDefaults() {
    return fromDefaults(UserDefaults::standardUserDefaults(), Bundle::mainBundle());
}
