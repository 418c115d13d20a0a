#pragma once

#include "QuorvelServices.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>

#include <memory>
#include <optional>

class AboutPanelWindowController;
class ContactSupportWindowController;
class CrashReporter;
class FullDiskAccessWindowController;
class PowerOffWatcher;
class QKeyEvent;

// The one application object of the process. Construction only sets Qt up and stores the
// services; `init()` is the second phase (defaults, this launch's version, the power-off watch)
// and `finishLaunching()` the last step before the event loop (notification categories, then
// the new-version check). Subclasses extend both phases by overriding and calling the base.
// Every event passes notify(), which drops broken keypad key presses and turns an exception
// that escapes a handler into a crash report.
class QuorvelApplication : public QApplication {
    Q_OBJECT
public:
    static const QString crashOnExceptionsKey; // "NSApplicationCrashOnExceptions"
    static const QString askedForFullDiskAccessKey;

    QuorvelApplication(int& argc, char** argv, std::unique_ptr<QuorvelServices> services);
    ~QuorvelApplication() override;

    // The running application object, or nullptr when the process has another one.
    static QuorvelApplication* instance();

    virtual void init();
    virtual void finishLaunching();

    QuorvelServices& services() const { return *services_; }

    // Events.
    bool notify(QObject* receiver, QEvent* event) override;
    // A keypad key press that carries neither a key nor a text: some X servers send these for
    // keys the keyboard map does not know, and the widgets take them for a real key.
    static bool isBuggyKeyEvent(const QKeyEvent& event);
    // Control + Alt + Shift + Backspace, the crash reporter's test.
    static bool isCrashTestKeyEvent(const QKeyEvent& event);
    void setCrashTestEnabled(bool enabled) { crashTestEnabled_ = enabled; }
    // An exception escaped an event handler: the crash reporter hears of it; then the process
    // ends when NSApplicationCrashOnExceptions holds, or the technical log keeps a line.
    void reportException(const QString& errorClass, const QString& message);
    std::shared_ptr<CrashReporter> crashReporter() const { return crashReporter_; }
    void setCrashReporter(std::shared_ptr<CrashReporter> reporter) { crashReporter_ = std::move(reporter); }

    // Power-off. The bus watched by init(); the system bus unless set before.
    void setPowerOffBus(QDBusConnection bus) { powerOffBus_ = std::move(bus); }
    PowerOffWatcher* powerOffWatcher() const { return powerOffWatcher_.get(); }
    void willPowerOff();
    bool isPoweringOff() const { return services_->isPoweringOff(); }

    // Application menu.
    void orderFrontStandardAboutPanel();
    void displayAboutPanel();
    AboutPanelWindowController* aboutPanelController() const { return aboutPanelController_.get(); }
    // The help centre: the bundle's QRVHelpCenterURL with the path "/hc"; nothing without it.
    QUrl helpCenterURL() const;
    static QUrl helpCenterURLForBundle(const Bundle& bundle);
    void searchKnowledgeBase();
    void contactSupport();
    ContactSupportWindowController* contactSupportWindowController() const {
        return contactSupportWindowController_.get();
    }

    // Full Disk Access. 1: granted or cannot tell; 2: denied.
    static int fullDiskAccessStatus();
    static int fullDiskAccessStatusAtPath(const QString& path);
    // <user Library folder>/Safari/CloudTabs.db unless set otherwise.
    static QString fullDiskAccessProbePath();
    static void setFullDiskAccessProbePath(const QString& path);
    // This system has no settings pane for it: logs that it cannot open one.
    static void openFullDiskAccessPreferences();
    void checkForFullDiskAccessStatus();
    void showFullDiskAccessDialog();
    FullDiskAccessWindowController* fullDiskAccessController() const {
        return fullDiskAccessController_.get();
    }

private:
    bool filterEvent(QObject* receiver, QEvent* event);

    std::unique_ptr<QuorvelServices> services_;
    std::shared_ptr<CrashReporter> crashReporter_;
    bool crashTestEnabled_ = false;
    std::optional<QDBusConnection> powerOffBus_;
    std::unique_ptr<PowerOffWatcher> powerOffWatcher_;
    std::unique_ptr<AboutPanelWindowController> aboutPanelController_;
    std::unique_ptr<ContactSupportWindowController> contactSupportWindowController_;
    std::unique_ptr<FullDiskAccessWindowController> fullDiskAccessController_;
};

class PresetsArrayController;
class UserNotificationCenter;

// What a launch may take from outside the bundle: hooks read once by the program's main, and
// the peers a test puts in place.
struct SendaroLaunchOptions {
    // Replaces the bundle's release-notes page (the full page address).
    std::optional<QString> releaseNotesURL;
    bool crashTestEnabled = false;
    std::shared_ptr<UserNotificationCenter> notificationCenter;
    std::optional<QDBusConnection> powerOffBus;

    // QRV_RELEASE_NOTES_URL and QRV_ENABLE_CRASH_TEST=1.
    static SendaroLaunchOptions fromEnvironment();
};

// The product's application object: SendaroServices on the program's bundle and defaults.
class SendaroApplication : public QuorvelApplication {
    Q_OBJECT
public:
    SendaroApplication(int& argc, char** argv);
    SendaroApplication(int& argc, char** argv, const SendaroLaunchOptions& options);
    ~SendaroApplication() override;

    // Constructs the application object and runs its second phase, init().
    static std::unique_ptr<SendaroApplication> create(int& argc, char** argv,
                                                      const SendaroLaunchOptions& options = {});

    static SendaroApplication* instance();
    SendaroServices& sendaroServices() const;

    // Set by the presets list; read from any thread.
    std::shared_ptr<PresetsArrayController> presetsController() const {
        return std::atomic_load(&presetsController_);
    }
    void setPresetsController(std::shared_ptr<PresetsArrayController> controller) {
        std::atomic_store(&presetsController_, std::move(controller));
    }

private:
    std::shared_ptr<PresetsArrayController> presetsController_;
};
