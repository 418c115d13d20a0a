/*
 * Implements the base application services and the product subclass on a bundle's info keys, a
 * defaults store and a notification centre. init must run first: it registers the log-folder
 * default, which creates that folder when missing, and replaces the stored last-opened version
 * with this launch's, keeping the old one for applicationLogForCrashManager.
 * registerNotificationCategories then makes this object the centre's delegate, so Upgrade-action
 * responses reach didReceiveNotificationResponse. checkForLatestVersion starts a VersionCheck
 * whose result flows through showVersionNotification into displayNotificationWithTitle. Identity
 * comes from virtual methods that the subclass overrides, and most names and paths derive from
 * them or from the bundle.
 */
#include "QuorvelServices.h"
#include "DesktopHandOff.h"

#include "Folders.h"
#include "QRVAlertUtilities.h"
#include "UserDefaults.h"
#include "Uuid.h"
#include "VersionCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Keys in the defaults store, and category and action identifiers shared by
// registerNotificationCategories, the requests that name a category and the response handler.
const QString kTechnicalLogFolderPath = QStringLiteral("technicalLogFolderPath");
const QString kFirstLaunched = QStringLiteral("firstLaunched");
const QString kLastOpenedVersion = QStringLiteral("LastOpenedVersion");
const QString kUpgradeNotification = QStringLiteral("UpgradeNotification");
const QString kUpgradeNotificationAction = QStringLiteral("UpgradeNotificationAction");
const QString kWarningNotification = QStringLiteral("WarningNotification");
// Used by upgradeDownloadURL when the bundle's download address is too short.
const QString kFallbackDownloadURL = QStringLiteral("https://www.quorvelmedia.com/downloads/");

// Both parts pass through std::string as UTF-8 on the way to the folders helper and back.
QString joinPath(const QString& folder, const QString& name) {
    return QString::fromStdString(qrv::folders::join(folder.toStdString(), name.toStdString()));
}

// Shows the error once the event loop runs, so nothing modal happens while the caller is still
// building the application.
void presentErrorLater(const qrv::Error& error) {
    // Printed at once, so the message is not lost even when no application object exists to show
    // it.
    std::fprintf(stderr, "%s %s\n", error.description.c_str(), error.failureReason.c_str());
    // Without an application object nothing is queued and the error is only printed; the lambda
    // holds its own copy of error.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [error] { QRVAlertUtilities::presenter()->presentError(error); }, Qt::QueuedConnection);
    }
}

} // namespace

QuorvelServices::QuorvelServices(Bundle bundle, UserDefaults& defaults,
                                 std::shared_ptr<UserNotificationCenter> notificationCenter)
    : bundle_(std::move(bundle)), defaults_(defaults), notificationCenter_(std::move(notificationCenter)) {}

// Detaches only when a centre was given or made; registerNotificationCategories is what sets this
// object as delegate.
QuorvelServices::~QuorvelServices() {
    if (notificationCenter_) {
        notificationCenter_->setDelegate(nullptr);
    }
}

// A centre passed to the constructor is kept; otherwise the session's is fetched on the first call
// and reused after that.
UserNotificationCenter& QuorvelServices::notificationCenter() {
    if (!notificationCenter_) {
        notificationCenter_ = UserNotificationCenter::currentNotificationCenter();
    }
    return *notificationCenter_;
}

void QuorvelServices::init() {
    // Registered values serve only for keys the user never set; computing the log-folder default
    // here creates that folder on each launch where it is missing.
    defaults_.registerDefaults(
        {{kTechnicalLogFolderPath, defaultTechnicalLogsDestinationDirectory()}, {kFirstLaunched, true}});
    // The previous launch's version must be read before it is overwritten below; on a first launch
    // it stays empty.
    if (defaults_.hasStringForKey(kLastOpenedVersion)) {
        previousLaunchVersion_ = defaults_.stringForKey(kLastOpenedVersion);
    }
    defaults_.setObject(applicationBundleVersionString(), kLastOpenedVersion);
    // Writes the new version to storage now instead of at a later save.
    defaults_.synchronize();
}

int QuorvelServices::macOSVersionForAppKitVersion(double appKitVersion) {
    // Flooring first means fractions fall with their integer part: 2499.9 floors to 2499, which is
    // not above 2499, so it gives 1100; 2022.5 gives 1100; 1894.0 gives 1015; 1893.9 gives 0.
    const double v = std::floor(appKitVersion);
    if (v > 2499) {
        return 1500;
    }
    if (v > 2021) {
        return 1100;
    }
    if (v >= 1894) {
        return 1015;
    }
    return 0;
}

int QuorvelServices::macOSVersion() {
    // A fixed value, so each isRunningOn...OrLater check below answers true.
    return 1500;
}

QString QuorvelServices::macOSVersionString() {
    return macOSVersionStringFromProductVersion(QSysInfo::productVersion());
}

QString QuorvelServices::macOSVersionStringFromProductVersion(const QString& productVersion) {
    // Example: "22.04" gives major 22 and minor 4 (the leading zero drops), so "22.4"; "14" gives
    // "14.0"; "" or "x.1" gives "0.0".
    const auto parts = productVersion.split(u'.');
    bool okMajor = false;
    const int major = parts.value(0).toInt(&okMajor);
    if (!okMajor) {
        return QStringLiteral("0.0");
    }
    bool okMinor = false;
    const int minor = parts.value(1).toInt(&okMinor);
    return QStringLiteral("%1.%2").arg(major).arg(okMinor ? minor : 0);
}

bool QuorvelServices::isRunningOnCatalinaOrLater() {
    return macOSVersion() >= 1015;
}
bool QuorvelServices::isRunningOnBigSurOrLater() {
    return macOSVersion() >= 1100;
}
bool QuorvelServices::isRunningOnSequoiaOrLater() {
    return macOSVersion() >= 1500;
}

QString QuorvelServices::stringFromFourCharCode(quint32 code) {
    QByteArray bytes;
    // Example: 0x41420000 yields "AB" because the zero third byte stops the loop; a zero first
    // byte yields "".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c == 0) {
            break;
        }
        bytes += c;
    }
    return QString::fromLatin1(bytes);
}

// Base placeholders; the subclass below overrides each of these identity values.
QString QuorvelServices::applicationPrefix() const {
    return QStringLiteral("com.quorvelmedia.UnknownApplication");
}
int QuorvelServices::applicationVersion() const {
    return 0;
}
quint32 QuorvelServices::applicationOSType() const {
    return 0x3F3F3F3F;
}
QString QuorvelServices::applicationBundleName() const {
    // The base reads the name from the bundle; the subclass returns a fixed name instead.
    return bundle_.stringForInfoDictionaryKey(QStringLiteral("CFBundleName"));
}
std::optional<QString> QuorvelServices::applicationAdditionalLicenseInfo() const {
    return std::nullopt;
}
bool QuorvelServices::showInvolvedDocumentsView() const {
    return false;
}
// A no-op in the base; the subclass forwards it to an installed handler.
void QuorvelServices::settingsHaveChanged() {}

QStringList QuorvelServices::supportFilePathsWithDate(const QDateTime& date) const {
    const QLocale c = QLocale::c();
    // Local time picks the day the user sees, and the C locale keeps the digits ASCII whatever the
    // user's locale.
    const auto local = date.toLocalTime();
    // The calendar day before, not 24 hours before: a 23-hour day would skip one.
    const QString today = c.toString(local.date(), QStringLiteral("yyyy-MM-dd"));
    const QString yesterday = c.toString(local.date().addDays(-1), QStringLiteral("yyyy-MM-dd"));
    // The folder comes from defaults, so init must have registered its fallback; the four
    // candidates cover both name patterns, today before yesterday.
    const QString folder = defaults_.stringForKey(kTechnicalLogFolderPath);
    const QString name = applicationBundleName();
    return {
        joinPath(folder, QStringLiteral("%1 Log %2.log").arg(name, today)),
        joinPath(folder, QStringLiteral("%1 Log %2.log").arg(name, yesterday)),
        joinPath(folder, QStringLiteral("%1 %2.log").arg(name, today)),
        joinPath(folder, QStringLiteral("%1 %2.log").arg(name, yesterday)),
    };
}

QString QuorvelServices::applicationBundleIdentifier() const {
    return bundle_.bundleIdentifier();
}
QString QuorvelServices::applicationBundleVersionString() const {
    return bundle_.stringForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
}
QString QuorvelServices::applicationBundleBuildVersion() const {
    return bundle_.stringForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
}
QString QuorvelServices::applicationHockeyAppIdentifier() const {
    return bundle_.stringForInfoDictionaryKey(QStringLiteral("hockeyAppIdentifier"));
}
QString QuorvelServices::applicationAppCenterIdentifier() const {
    return bundle_.stringForInfoDictionaryKey(QStringLiteral("AppCenterIdentifier"));
}

QUrl QuorvelServices::applicationExecutableURL() const {
    // Reads the procfs link of the running process; without /proc the target and the URL come out
    // empty.
    return QUrl::fromLocalFile(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

QUrl QuorvelServices::authhelpertoolURL() const {
    // The helper is looked up in the executable's own directory.
    const auto dir = QFileInfo(applicationExecutableURL().toLocalFile()).absolutePath();
    return QUrl::fromLocalFile(joinPath(dir, QStringLiteral("authhelpertool")));
}

QString QuorvelServices::applicationFolderNameForSpecificSupportFiles() const {
    return applicationBundleName();
}

QString QuorvelServices::applicationBundleIdentifierIgnoringFirstInstanceNumber() const {
    const QString id = applicationBundleIdentifier();
    // Drops a trailing "1" only when the identifier has at least three characters and the one
    // before it is not a digit: "x.App1" gives "x.App", while "x.App11" and "x.App21" stay whole.
    if (id.size() >= 3 && id.endsWith(u'1') && !(id[id.size() - 2] >= u'0' && id[id.size() - 2] <= u'9')) {
        return id.left(id.size() - 1);
    }
    return id;
}

QString QuorvelServices::applicationBundleNameIgnoringFirstInstanceNumber() const {
    const QString name = applicationBundleName();
    // Only a trailing " 1" goes: "Name 1" gives "Name", while "Name 2" and "Name 12" are kept.
    return name.endsWith(QStringLiteral(" 1")) ? name.left(name.size() - 2) : name;
}

QString QuorvelServices::applicationBundleNameIgnoringInstanceNumber() const {
    // Removes any trailing run of a blank and digits, so "Name 12" gives "Name"; the expression is
    // compiled once for all calls.
    static const QRegularExpression instanceNumber(QStringLiteral(" \\d+$"));
    return applicationBundleName().remove(instanceNumber);
}

int QuorvelServices::applicationInstanceIndex() const {
    const QString id = applicationBundleIdentifier();
    if (id.isEmpty()) {
        return 0;
    }
    const QChar last = id.back();
    // A last character from '1' to '9' maps to 0 to 8, so "x.App3" gives 2; a final '1', '0' or
    // non-digit gives 0, as does an empty identifier.
    return (last >= u'1' && last <= u'9') ? last.unicode() - u'1' : 0;
}

QVariantMap QuorvelServices::applicationInformationForSupport() const {
    // bundleVersion is left out when the bundle has no short version string; every other key is
    // inserted on each call.
    QVariantMap info;
    info.insert(QStringLiteral("bundleName"), applicationBundleName());
    const QString version = applicationBundleVersionString();
    if (!version.isEmpty()) {
        info.insert(QStringLiteral("bundleVersion"), version);
    }
    info.insert(QStringLiteral("macOSVersionString"), macOSVersionString());
    info.insert(QStringLiteral("contactSupportVersion"), QStringLiteral("2.0"));
    // "%4.4s": a code with a zero byte is padded with blanks on the left to four characters.
    info.insert(QStringLiteral("fourChar"),
                stringFromFourCharCode(applicationOSType()).rightJustified(4, u' '));
    return info;
}

QString QuorvelServices::applicationSpecificFilesSearchPath() const {
    // Adds the trailing separator that callers append file names to.
    return quorvelDirectoryInApplicationSupportFolderPath() + u'/';
}

QString QuorvelServices::defaultTechnicalLogsDestinationDirectory() const {
    // An empty logs folder counts as having no home, and the empty result then becomes the
    // registered default.
    const auto logs = qrv::folders::logsDir();
    if (logs.empty()) {
        std::fprintf(stderr, "No home folder: the technical log has no folder\n");
        return {};
    }
    const auto path =
        qrv::folders::join(qrv::folders::join(logs, "Quorvel"),
                           bundle_.stringForInfoDictionaryKey(QStringLiteral("CFBundleName")).toStdString());
    std::error_code ec;
    // With an error_code, exists answers false on failure, so a folder that cannot be checked is
    // still handed to ensureDirectory.
    if (!std::filesystem::exists(path, ec)) {
        if (auto error = qrv::folders::ensureDirectory(path)) {
            // The path is returned even after a creation failure; the failure reaches the user
            // only once the event loop runs.
            presentErrorLater(*error);
        }
    }
    return QString::fromStdString(path);
}

QString QuorvelServices::quorvelDirectoryInApplicationSupportFolderPath() const {
    return QString::fromStdString(qrv::folders::join(qrv::folders::systemSupportDir(), "Quorvel"));
}

QString QuorvelServices::applicationDirectoryPathInApplicationSupportQuorvel() const {
    return joinPath(quorvelDirectoryInApplicationSupportFolderPath(), applicationBundleName());
}

QString QuorvelServices::applicationStreamingPresetsFolderPath() const {
    return joinPath(quorvelDirectoryInApplicationSupportFolderPath(), QStringLiteral("Streaming Presets"));
}

std::optional<QStringList> QuorvelServices::streamingPresetFilesInFolder() const {
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; either case answers
    // nullopt.
    std::filesystem::directory_iterator it(applicationStreamingPresetsFolderPath().toStdString(), ec);
    if (ec) {
        return std::nullopt;
    }
    QStringList names;
    // increment(ec) leaves the loop at the end on success; an error partway through discards the
    // names gathered so far.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // Only names are collected, not full paths; the suffix test does not check that the entry
        // is a regular file.
        const auto name = QString::fromStdString(it->path().filename().string());
        if (name.endsWith(QStringLiteral(".plist"), Qt::CaseInsensitive)) {
            names << name;
        }
    }
    if (ec) {
        return std::nullopt;
    }
    // Sorting gives a stable order whatever order the directory lists entries in.
    names.sort();
    return names;
}

QString QuorvelServices::applicationLogForCrashManager() const {
    // Empty on a first launch or before init; otherwise the text begins with a newline.
    if (!previousLaunchVersion_) {
        return {};
    }
    return QStringLiteral("\nLast Opened Version %1").arg(*previousLaunchVersion_);
}

void QuorvelServices::registerNotificationCategories() {
    // Going through notificationCenter() creates the centre when needed, which is why the delegate
    // call below can use the member directly.
    notificationCenter().setNotificationCategories({
        {kUpgradeNotification,
         {{kUpgradeNotificationAction, QStringLiteral("Upgrade"), NotificationActionOptionForeground}},
         NotificationCategoryOptionHiddenPreviewsShowSubtitle},
        {kWarningNotification, {}, NotificationCategoryOptionHiddenPreviewsShowSubtitle},
    });
    // From here the centre's responses reach didReceiveNotificationResponse; the destructor undoes
    // this.
    notificationCenter_->setDelegate(this);
}

void QuorvelServices::checkForLatestVersion() {
    const int systemVersion = macOSVersion();
    const auto running = VersionValue::parse(applicationBundleVersionString());
    const quint32 code = applicationOSType();
    QString productCode;
    // Unlike stringFromFourCharCode, all four bytes are kept, zero bytes included, and the result
    // is lowercased.
    for (int shift = 24; shift >= 0; shift -= 8) {
        productCode += QChar(static_cast<char16_t>((code >> shift) & 0xFF));
    }
    productCode = productCode.toLower();
    if (code == 0 || productCode == QStringLiteral("????")) {
        return;
    }
    const QUrl releaseNotes(bundle_.stringForInfoDictionaryKey(QStringLiteral("QRVReleaseNotesURL")));
    // A missing release-notes key gives an empty, invalid URL, so the check stops there too;
    // relative URLs are refused as well.
    if (!releaseNotes.isValid() || releaseNotes.isRelative()) {
        return;
    }
    if (!versionCheck_) {
        // Made on the first call, then reused by later calls and owned by this object.
        versionCheck_ = std::make_unique<VersionCheck>();
    }
    versionCheck_->start(releaseNotes, productCode, running, systemVersion,
                         [this, running, systemVersion](std::optional<VersionValue> upgrade) {
                             if (upgrade) {
                                 showVersionNotification(running, *upgrade, systemVersion);
                             }
                         });
}

void QuorvelServices::showVersionNotification(const VersionValue& current, const VersionValue& latest, int) {
    // When latest.text is absent, the title carries an empty version.
    const QString title = QStringLiteral("Version %1 is now available!").arg(latest.text.value_or(QString()));
    const QString body =
        latest.major > current.major
            ? QStringLiteral(
                  "It's a major version upgrade. Check our website for the eventual upgrade costs.")
            : QStringLiteral(
                  "Check our website to make sure that your setup meets the eventual new requirements.");
    // Low urgency: the notice arrives while the program is frontmost and must not interrupt.
    displayNotificationWithTitle(title, body, kUpgradeNotification, 0);
}

void QuorvelServices::displayNotificationWithTitle(const QString& title, const QString& message,
                                                   const QString& categoryIdentifier, int urgency) {
    // A fresh UUID gives each request its own identifier, so repeated notices do not share one.
    NotificationRequest request{QString::fromStdString(qrv::makeUUID()), title, message, categoryIdentifier,
                                urgency};
    // Called only to create the centre when needed; the shared_ptr copy then rides in each
    // callback, keeping the centre alive until they run.
    notificationCenter();
    auto center = notificationCenter_;
    center->getNotificationSettings([center, request](NotificationAuthorizationStatus status) {
        switch (status) {
        // Authorized and provisional post at once; not-determined asks first and posts only when
        // granted; denied drops the request without a message.
        case NotificationAuthorizationStatus::Authorized:
        case NotificationAuthorizationStatus::Provisional:
            center->addNotificationRequest(request);
            return;
        case NotificationAuthorizationStatus::NotDetermined:
            center->requestAuthorization([center, request](bool granted) {
                if (granted) {
                    center->addNotificationRequest(request);
                }
            });
            return;
        case NotificationAuthorizationStatus::Denied:
            return;
        }
    });
}

QUrl QuorvelServices::upgradeDownloadURL() const {
    const QString url = bundle_.stringForInfoDictionaryKey(QStringLiteral("applicationDownloadURL"));
    // Fewer than 11 characters, an empty or missing key included, falls back to the built-in
    // downloads address.
    return QUrl(url.size() >= 11 ? url : kFallbackDownloadURL);
}

void QuorvelServices::didReceiveNotificationResponse(const NotificationResponse& response) {
    // Only the Upgrade action does anything; other responses are ignored.
    if (response.actionIdentifier == kUpgradeNotificationAction) {
        DesktopHandOff::openURL(upgradeDownloadURL());
    }
}

QString SendaroServices::applicationPrefix() const {
    return QStringLiteral("com.quorvelmedia.Velloria");
}
int SendaroServices::applicationVersion() const {
    return 10;
}
quint32 SendaroServices::applicationOSType() const {
    // Packs four characters with the first in the top byte, the order in which
    // stringFromFourCharCode and checkForLatestVersion read them back.
    return (quint32('Q') << 24) | (quint32('V') << 16) | (quint32('R') << 8) | quint32('L');
}
QString SendaroServices::applicationBundleName() const {
    return QStringLiteral("Velloria");
}
std::optional<QString> SendaroServices::applicationAdditionalLicenseInfo() const {
    return QStringLiteral("This software uses librairies from the FFmpeg project\runder the LGPLv2.1");
}
bool SendaroServices::showInvolvedDocumentsView() const {
    return true;
}
QStringList SendaroServices::supportFilePathsWithDate(const QDateTime&) const {
    // This subclass lists no support log files, whatever the date.
    return {};
}
void SendaroServices::settingsHaveChanged() {
    // With no handler installed, this does nothing.
    if (settingsChangedHandler_) {
        settingsChangedHandler_();
    }
}
