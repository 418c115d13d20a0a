#pragma once

#include "Bundle.h"
#include "Error.h"
#include "SerialQueue.h"
#include "UserNotificationCenter.h"
#include "VersionValue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class UserDefaults;
class VersionCheck;

// The application object's services: identity, defaults, folders, support information, the
// new-version check and user notifications. A plain class so tests build it without a
// QApplication subclass; the application classes own one. The constructor only stores what
// it is given: `init()` is the second phase that registers defaults and records this launch.
class QuorvelServices : public UserNotificationCenterDelegate {
public:
    QuorvelServices(Bundle bundle, UserDefaults& defaults,
                    std::shared_ptr<UserNotificationCenter> notificationCenter = {});
    ~QuorvelServices() override;
    QuorvelServices(const QuorvelServices&) = delete;
    QuorvelServices& operator=(const QuorvelServices&) = delete;

    // Registers technicalLogFolderPath and firstLaunched, then records LastOpenedVersion.
    virtual void init();

    // System version, coarse: 1500, 1100, 1015 or 0 for a platform toolkit version.
    static int macOSVersionForAppKitVersion(double appKitVersion);
    // This system answers the mapping's highest value.
    static int macOSVersion();
    // "major.minor" of the running system, "0.0" when unknown.
    static QString macOSVersionString();
    static QString macOSVersionStringFromProductVersion(const QString& productVersion);
    static bool isRunningOnCatalinaOrLater();
    static bool isRunningOnBigSurOrLater();
    static bool isRunningOnSequoiaOrLater();
    // The code's bytes from the most significant; a zero byte ends the text.
    static QString stringFromFourCharCode(quint32 code);

    // Identity; the product subclass answers its own values.
    virtual QString applicationPrefix() const;
    virtual int applicationVersion() const;
    virtual quint32 applicationOSType() const;
    virtual QString applicationBundleName() const;
    virtual std::optional<QString> applicationAdditionalLicenseInfo() const;
    virtual bool showInvolvedDocumentsView() const;
    virtual QStringList supportFilePathsWithDate(const QDateTime& date) const;
    virtual void settingsHaveChanged();

    const Bundle& applicationMainBundle() const { return bundle_; }
    UserDefaults& userDefaults() const { return defaults_; }
    QString applicationBundleIdentifier() const;
    QString applicationBundleVersionString() const;
    QString applicationBundleBuildVersion() const;
    QString applicationHockeyAppIdentifier() const;
    QString applicationAppCenterIdentifier() const;
    QUrl applicationExecutableURL() const;
    QUrl authhelpertoolURL() const;
    QString applicationFolderNameForSpecificSupportFiles() const;
    QString applicationBundleIdentifierIgnoringFirstInstanceNumber() const;
    QString applicationBundleNameIgnoringFirstInstanceNumber() const;
    QString applicationBundleNameIgnoringInstanceNumber() const;
    int applicationInstanceIndex() const;
    QVariantMap applicationInformationForSupport() const;
    // The machine-wide support folder of the maker, with its final "/".
    QString applicationSpecificFilesSearchPath() const;
    // <user logs folder>/Quorvel/<CFBundleName>, created when missing; a creation failure is
    // reported through the alert presenter once the event loop runs. "" without a home.
    QString defaultTechnicalLogsDestinationDirectory() const;
    QString quorvelDirectoryInApplicationSupportFolderPath() const;
    QString applicationDirectoryPathInApplicationSupportQuorvel() const;
    QString applicationStreamingPresetsFolderPath() const;
    // Names of the presets folder's entries ending in ".plist" (any case); nothing when the
    // folder cannot be listed.
    std::optional<QStringList> streamingPresetFilesInFolder() const;
    QString applicationLogForCrashManager() const;
    std::optional<QString> previousLaunchApplicationVersionString() const { return previousLaunchVersion_; }

    bool isPoweringOff() const { return poweringOff_; }
    void setPoweringOff(bool value) { poweringOff_ = value; }
    qrv::SerialQueue& queue() { return queue_; }

    // User notifications and the new-version check.
    // The centre given at construction, else the session's, made on first use (after the
    // QApplication exists).
    UserNotificationCenter& notificationCenter();
    void registerNotificationCategories();
    void checkForLatestVersion();
    VersionCheck* versionCheck() const { return versionCheck_.get(); }
    void showVersionNotification(const VersionValue& current, const VersionValue& latest, int systemVersion);
    void displayNotificationWithTitle(const QString& title, const QString& message,
                                      const QString& categoryIdentifier = {}, int urgency = 1);
    void didReceiveNotificationResponse(const NotificationResponse& response) override;
    // Where the Upgrade action leads: applicationDownloadURL when it has 11 characters or more.
    QUrl upgradeDownloadURL() const;

private:
    Bundle bundle_;
    UserDefaults& defaults_;
    std::shared_ptr<UserNotificationCenter> notificationCenter_;
    std::unique_ptr<VersionCheck> versionCheck_;
    qrv::SerialQueue queue_{"com.quorvelmedia.quorvelApplication"};
    std::optional<QString> previousLaunchVersion_;
    std::atomic<bool> poweringOff_{false};
};

// The product: its own identity on top of the base services.
class SendaroServices : public QuorvelServices {
public:
    using QuorvelServices::QuorvelServices;

    QString applicationPrefix() const override;
    int applicationVersion() const override;
    quint32 applicationOSType() const override;
    QString applicationBundleName() const override;
    std::optional<QString> applicationAdditionalLicenseInfo() const override;
    bool showInvolvedDocumentsView() const override;
    QStringList supportFilePathsWithDate(const QDateTime& date) const override;
    // Runs the handler that the application delegate installs to refresh its settings.
    void settingsHaveChanged() override;
    void setSettingsChangedHandler(std::function<void()> handler) {
        settingsChangedHandler_ = std::move(handler);
    }

private:
    std::function<void()> settingsChangedHandler_;
};
