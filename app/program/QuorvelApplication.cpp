/*
 * Implements the application object's launch phases, its event gate and its about, help, support
 * and full-disk-access windows, plus the product subclass that builds its services from launch
 * options. Every event goes through notify. There filterEvent first swallows broken keypad presses
 * or acts on the crash-test chord, and any exception thrown by a handler is turned into a
 * reportException call. Each window is created on first request and kept in an owned pointer. The
 * full-disk-access probe path is a process-wide value guarded by a mutex, because its static
 * accessors may be called from any thread.
 */
#include "QuorvelApplication.h"
#include "DesktopHandOff.h"

#include "AboutPanelWindowController.h"
#include "ContactSupportWindowController.h"
#include "CrashReporter.h"
#include "Folders.h"
#include "FullDiskAccessWindowController.h"
#include "PowerOffWatcher.h"
#include "QRVAlertUtilities.h"
#include "QRVLogController.h"
#include "UserDefaults.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>

namespace {

// Guards the override below, which is shared by the static getter and setter of the probe path.
std::mutex probePathMutex;
QString probePathOverride;

// Turns the mangled type name into a readable one, falling back to the raw name on any failure.
// The buffer comes from malloc, so it is freed with free, which accepts null.
QString typeName(const std::type_info& type) {
    int status = 0;
    char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && text ? text : type.name());
    std::free(text);
    return name;
}

QString describe(const QEvent* event) {
    QString text;
    QDebug(&text).nospace() << event;
    return text;
}

} // namespace

const QString QuorvelApplication::crashOnExceptionsKey = QStringLiteral("NSApplicationCrashOnExceptions");
const QString QuorvelApplication::askedForFullDiskAccessKey = QStringLiteral("askedForFullDiskAccess");

QuorvelApplication::QuorvelApplication(int& argc, char** argv, std::unique_ptr<QuorvelServices> services)
    : QApplication(argc, argv), services_(std::move(services)) {
    // QApplication has just set the whole C locale to the user's; numbers that the C library
    // reads and prints (in files, on the wire, in libraries below us) keep the C form, while
    // texts and QLocale go on following the user's language.
    std::setlocale(LC_NUMERIC, "C");
}

QuorvelApplication::~QuorvelApplication() {
    // Windows first: they may still ask the services for names while they go.
    fullDiskAccessController_.reset();
    contactSupportWindowController_.reset();
    aboutPanelController_.reset();
    powerOffWatcher_.reset();
}

// qobject_cast gives null when the process's application object is not of this class.
QuorvelApplication* QuorvelApplication::instance() {
    return qobject_cast<QuorvelApplication*>(QCoreApplication::instance());
}

void QuorvelApplication::init() {
    // The power-off flag is cleared before the watcher exists, and only willPowerOff sets it
    // again.
    services_->init();
    services_->setPoweringOff(false);
    // A bus is used only if setPowerOffBus ran before init; setting it later does not change this
    // watcher.
    powerOffWatcher_ =
        std::make_unique<PowerOffWatcher>(powerOffBus_ ? *powerOffBus_ : PowerOffWatcher::systemBus());
    connect(powerOffWatcher_.get(), &PowerOffWatcher::willPowerOff, this, &QuorvelApplication::willPowerOff);
}

void QuorvelApplication::finishLaunching() {
    services_->registerNotificationCategories();
    services_->checkForLatestVersion();
}

void QuorvelApplication::willPowerOff() {
    services_->setPoweringOff(true);
}

bool QuorvelApplication::isBuggyKeyEvent(const QKeyEvent& event) {
    // All four must hold: a press, the keypad modifier, no text, and a key code of 0 or unknown. A
    // keypad press whose text is "5" is kept.
    return event.type() == QEvent::KeyPress && (event.modifiers() & Qt::KeypadModifier) &&
           event.text().isEmpty() && (event.key() == 0 || event.key() == Qt::Key_unknown);
}

bool QuorvelApplication::isCrashTestKeyEvent(const QKeyEvent& event) {
    constexpr auto chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    // The keypad bit is masked out so the chord still matches with it set, and any further
    // modifier, such as Meta, fails the equality.
    return event.type() == QEvent::KeyPress && event.key() == Qt::Key_Backspace &&
           (event.modifiers() & ~Qt::KeypadModifier) == chord;
}

bool QuorvelApplication::filterEvent(QObject*, QEvent* event) {
    // Only key presses are examined, and returning false lets every other event reach its
    // receiver.
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (isBuggyKeyEvent(key)) {
        QRVLogController::sharedLogController().logMessage(
            QStringLiteral("Ignoring buggy event %1").arg(describe(event)), 0, false);
        // True means the event is consumed: notify returns without delivering it.
        return true;
    }
    // This acts only when enabled at launch. The reporter is told before abort, which then ends
    // the process without unwinding.
    if (crashTestEnabled_ && isCrashTestKeyEvent(key)) {
        if (crashReporter_) {
            crashReporter_->leaveBreadcrumb(
                QStringLiteral("Intentional crash in order to test BugSnag report"), {}, 3);
            crashReporter_->notify(QStringLiteral("User generated crash"),
                                   QStringLiteral("User generated crash"));
        }
        std::fputs("User generated crash\n", stderr);
        std::abort();
    }
    return false;
}

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
    // Exceptions must not unwind through Qt's event dispatch, so they are caught here and the
    // event counts as not handled (false).
    try {
        if (filterEvent(receiver, event)) {
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportException(typeName(typeid(e)), QString::fromUtf8(e.what()));
    } catch (...) {
        // For an exception not derived from std::exception, the ABI still gives its type while it
        // is in flight; when it gives null, a fixed name is used.
        const std::type_info* type = abi::__cxa_current_exception_type();
        reportException(type ? typeName(*type) : QStringLiteral("Unknown exception"),
                        QStringLiteral("An exception of a type other than std::exception"));
    }
    return false;
}

void QuorvelApplication::reportException(const QString& errorClass, const QString& message) {
    if (crashReporter_) {
        crashReporter_->notify(errorClass, message);
    }
    // When this default is true, the process stops right after the report. Otherwise the handler's
    // failure is only logged and the program carries on.
    if (services_->userDefaults().boolForKey(crashOnExceptionsKey)) {
        std::fprintf(stderr, "Uncaught exception %s: %s\n", qPrintable(errorClass), qPrintable(message));
        std::abort();
    }
    QRVLogController::sharedLogController().logMessage(
        QStringLiteral("Exception %1 in an event handler: %2").arg(errorClass, message), 0, false);
}

void QuorvelApplication::orderFrontStandardAboutPanel() {
    displayAboutPanel();
}

void QuorvelApplication::displayAboutPanel() {
    // The panel is built on first use and reused afterwards, so later calls only show the same
    // panel again.
    if (!aboutPanelController_) {
        aboutPanelController_ = std::make_unique<AboutPanelWindowController>(*services_);
        aboutPanelController_->setDelegate(this);
    }
    aboutPanelController_->displayPanel();
}

QUrl QuorvelApplication::helpCenterURL() const {
    return helpCenterURLForBundle(services_->applicationMainBundle());
}

QUrl QuorvelApplication::helpCenterURLForBundle(const Bundle& bundle) {
    QUrl url(bundle.stringForInfoDictionaryKey(QStringLiteral("QRVHelpCenterURL")));
    // The value is rejected when it is missing, has no host, or has a scheme other than http or
    // https, and the empty URL then means "none". Trailing slashes are cut before "/hc" is added:
    // "/docs//" becomes "/docs/hc", and "/" becomes "/hc".
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        return {};
    }
    QString path = url.path();
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/hc"));
    return url;
}

void QuorvelApplication::searchKnowledgeBase() {
    const QUrl url = helpCenterURL();
    // An invalid or missing bundle value gives an empty URL, which is logged instead of opened.
    if (url.isEmpty()) {
        QRVLogController::sharedLogController().logMessage(
            QStringLiteral("No help centre address in the bundle"), 1, false);
        return;
    }
    DesktopHandOff::openURL(url);
}

void QuorvelApplication::contactSupport() {
    // A controller whose window was closed is discarded and rebuilt, so a reopened support window
    // starts fresh; a visible window is only brought forward.
    if (!contactSupportWindowController_ || !contactSupportWindowController_->window()->isVisible()) {
        contactSupportWindowController_.reset();
        contactSupportWindowController_ =
            ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(*services_);
    }
    contactSupportWindowController_->showWindow();
}

QString QuorvelApplication::fullDiskAccessProbePath() {
    std::lock_guard lock(probePathMutex);
    // A non-empty override always wins, and setting an empty one restores the default path.
    if (!probePathOverride.isEmpty()) {
        return probePathOverride;
    }
    return QString::fromStdString(qrv::folders::join(qrv::folders::libraryDir("Safari"), "CloudTabs.db"));
}

void QuorvelApplication::setFullDiskAccessProbePath(const QString& path) {
    std::lock_guard lock(probePathMutex);
    probePathOverride = path;
}

int QuorvelApplication::fullDiskAccessStatusAtPath(const QString& path) {
    // An absent file gives 1 (cannot tell). Only a present file that cannot be opened read-only
    // gives 2.
    if (!QFileInfo::exists(path)) {
        return 1;
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? 1 : 2;
}

int QuorvelApplication::fullDiskAccessStatus() {
    return fullDiskAccessStatusAtPath(fullDiskAccessProbePath());
}

void QuorvelApplication::openFullDiskAccessPreferences() {
    // Only a settings address of this desktop could go to the URL opener; there is none for
    // this permission, and an unknown scheme must not reach it.
    QRVLogController::sharedLogController().logMessage(
        QStringLiteral("This system has no Full Disk Access settings to open"), 1, false);
}

void QuorvelApplication::checkForFullDiskAccessStatus() {
    UserDefaults& defaults = services_->userDefaults();
    // The question is asked only when the probe answers 2 and no earlier answer was stored. OK and
    // No store the flag; Later or any other answer leaves it unset, so the next check asks again.
    if (defaults.boolForKey(askedForFullDiskAccessKey) || fullDiskAccessStatus() != 2) {
        return;
    }
    const QString name = services_->applicationBundleName();
    const int answer = QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Full Disk Access is not enabled !"),
        QStringLiteral(
            "Without Full Disk Access, $APP_NAME will not be able to access some video files. Do you "
            "want to authorize it ?")
            .replace(QStringLiteral("$APP_NAME"), name),
        {QStringLiteral("OK"), QStringLiteral("No"), QStringLiteral("Later")});
    switch (answer) {
    // On OK, the settings pane is attempted (here it only logs), the guide dialog is shown, and
    // the question is recorded as asked.
    case AlertFirstButtonReturn:
        openFullDiskAccessPreferences();
        showFullDiskAccessDialog();
        defaults.setObject(true, askedForFullDiskAccessKey);
        break;
    // The second button, No, only records that the question was asked.
    case AlertFirstButtonReturn + 1:
        defaults.setObject(true, askedForFullDiskAccessKey);
        break;
    default:
        break;
    }
}

void QuorvelApplication::showFullDiskAccessDialog() {
    // There is one guide dialog per application, shown modeless; asking again raises the existing
    // one.
    if (!fullDiskAccessController_) {
        fullDiskAccessController_ = std::make_unique<FullDiskAccessWindowController>();
    }
    fullDiskAccessController_->show();
    fullDiskAccessController_->raise();
}

SendaroLaunchOptions SendaroLaunchOptions::fromEnvironment() {
    SendaroLaunchOptions options;
    // A variable that is set but empty still counts as set and replaces the notes address with an
    // empty one.
    if (qEnvironmentVariableIsSet("QRV_RELEASE_NOTES_URL")) {
        options.releaseNotesURL = qEnvironmentVariable("QRV_RELEASE_NOTES_URL");
    }
    // Only exactly "1" enables the test; "true" or "yes" do not.
    options.crashTestEnabled = qEnvironmentVariable("QRV_ENABLE_CRASH_TEST") == u"1";
    return options;
}

namespace {

Bundle launchBundle(const SendaroLaunchOptions& options) {
    // Without an override, the real main bundle is used. With one, a copy of its info dictionary,
    // with the key replaced, backs a new Bundle, and the main bundle is left untouched.
    if (!options.releaseNotesURL) {
        return Bundle::mainBundle();
    }
    QVariantMap info = Bundle::mainBundle().infoDictionary();
    info.insert(QStringLiteral("QRVReleaseNotesURL"), *options.releaseNotesURL);
    return Bundle(info);
}

} // namespace

// Delegates with default options: no crash test, no notes override and the system bus.
SendaroApplication::SendaroApplication(int& argc, char** argv) : SendaroApplication(argc, argv, {}) {}

SendaroApplication::SendaroApplication(int& argc, char** argv, const SendaroLaunchOptions& options)
    : QuorvelApplication(argc, argv,
                         std::make_unique<SendaroServices>(launchBundle(options),
                                                           UserDefaults::standardUserDefaults(),
                                                           options.notificationCenter)) {
    // These run in the constructor, before create calls init, because init reads the power-off
    // bus.
    setCrashTestEnabled(options.crashTestEnabled);
    if (options.powerOffBus) {
        setPowerOffBus(*options.powerOffBus);
    }
}

SendaroApplication::~SendaroApplication() = default;

std::unique_ptr<SendaroApplication> SendaroApplication::create(int& argc, char** argv,
                                                               const SendaroLaunchOptions& options) {
    auto app = std::make_unique<SendaroApplication>(argc, argv, options);
    // The second phase runs on the fully built object, so the virtual init reaches subclass
    // overrides.
    app->init();
    return app;
}

SendaroApplication* SendaroApplication::instance() {
    return qobject_cast<SendaroApplication*>(QCoreApplication::instance());
}

SendaroServices& SendaroApplication::sendaroServices() const {
    // The static_cast relies on the constructor always installing SendaroServices.
    return static_cast<SendaroServices&>(services());
}
