#include "AppDelegate.h"

#include "CrashReportingSetup.h"
#include "LocalCrashReporter.h"
#include "PresetImportExport.h"
#include "PresetsArrayController.h"
#include "PresetsViewController.h"
#include "QRVDestinationButtonControl.h"
#include "QRVStreamingPreset.h"
#include "QuorvelApplication.h"
#include "TerminationSignals.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace {

const QString kNoSelectionSuffix = QStringLiteral("DisabledIfNoSelection");
const QString kMoreThanOneSuffix = QStringLiteral("DisabledIfMoreThanOneSelection");

} // namespace

const QString AppDelegate::mainWindowFrameAutosaveName = QStringLiteral("QuorvelSendaroFrame");

AppDelegate::AppDelegate(SendaroApplication& application, QObject* parent)
    : QObject(parent), application_(application), window_(std::make_unique<QMainWindow>()),
      ui_(std::make_unique<Ui::MainWindow>()) {
    ui_->setupUi(window_.get());
    window_->setWindowTitle(application_.services().applicationMainBundle().stringForInfoDictionaryKey(
        QStringLiteral("CFBundleName")));
    // Made here, placed in the window when launching has finished.
    presetsViewController_ = new PresetsViewController(nullptr, PresetImportExport::shared());
    presetsViewController_->setObjectName(QStringLiteral("presetsViewController"));
    // The list has handed its controller to the import it was given; the application object
    // publishes the same one.
    application_.setPresetsController(presetsViewController_->presetsArrayController());

    connect(ui_->newPreset, &QAction::triggered, this, &AppDelegate::newPresetPushed);
    connect(ui_->editPreset, &QAction::triggered, this, &AppDelegate::editPresetPushed);
    connect(ui_->duplicatePresetDisabledIfNoSelection, &QAction::triggered, this,
            &AppDelegate::duplicatePushed);
    connect(ui_->deletePresetDisabledIfNoSelection, &QAction::triggered, this, &AppDelegate::deletePushed);
    connect(ui_->importPreset, &QAction::triggered, this, &AppDelegate::importPushed);
    connect(ui_->exportPresetDisabledIfNoSelection, &QAction::triggered, this, &AppDelegate::exportPushed);
    connect(ui_->closeWindow, &QAction::triggered, this, &AppDelegate::closePushed);
    // The desktop's own Quit key, from whichever of the program's windows is active: it ends the
    // program as Close does. Where the platform names none, the Ctrl+Q of every Linux desktop.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty()) {
        quitKeys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    }
    ui_->quitApplication->setShortcuts(quitKeys);
    ui_->quitApplication->setShortcutContext(Qt::ApplicationShortcut);
    connect(ui_->quitApplication, &QAction::triggered, this, &AppDelegate::closePushed);
    connect(ui_->aboutApplication, &QAction::triggered, &application_,
            &QuorvelApplication::orderFrontStandardAboutPanel);
    connect(ui_->helpCenter, &QAction::triggered, &application_, &QuorvelApplication::searchKnowledgeBase);
    connect(ui_->contactSupport, &QAction::triggered, &application_, &QuorvelApplication::contactSupport);
    ui_->aboutApplication->setText(tr("&About %1").arg(window_->windowTitle()));
    ui_->helpCenter->setText(tr("%1 &Help Center").arg(window_->windowTitle()));

    application_.sendaroServices().setSettingsChangedHandler([this] { updateSettings(); });
    // The editor's tiles draw these destinations gray while they are selected.
    QRVDestinationButtonControl::setDisabledDestinations(&disabledDestinations_);
}

AppDelegate::~AppDelegate() {
    if (QRVDestinationButtonControl::disabledDestinations() == &disabledDestinations_) {
        QRVDestinationButtonControl::setDisabledDestinations(nullptr);
    }
    application_.sendaroServices().setSettingsChangedHandler({});
    if (auto* analytics = crashAnalytics_.get()) {
        analytics->setDelegate(nullptr);
    }
    if (!presetsViewController_.isNull() && !presetsViewController_->parent()) {
        delete presetsViewController_.data();
    }
}

QMainWindow* AppDelegate::window() const {
    return window_.get();
}
QMenu* AppDelegate::fileMenu() const {
    return ui_->fileMenu;
}
QMenu* AppDelegate::helpMenu() const {
    return ui_->helpMenu;
}

void AppDelegate::setCrashReporters(std::shared_ptr<CrashReporter> reporter,
                                    std::shared_ptr<CrashAnalytics> analytics) {
    crashReporter_ = std::move(reporter);
    crashAnalytics_ = std::move(analytics);
}

void AppDelegate::applicationDidFinishLaunching() {
    QuorvelServices& services = application_.services();

    // 1. The File menu's items follow the list: when the menu opens, and whenever the selection
    // changes, so that shortcuts never act on a stale state.
    connect(ui_->fileMenu, &QMenu::aboutToShow, this, &AppDelegate::revalidateFileMenu);
    connect(presetsViewController_->presetsArrayController()->selectionModel(),
            &QItemSelectionModel::selectionChanged, this, &AppDelegate::revalidateFileMenu);
    connect(presetsViewController_->presetsArrayController().get(), &QAbstractItemModel::modelReset, this,
            &AppDelegate::revalidateFileMenu);
    revalidateFileMenu();

    // 2. The presets list is the window's content.
    window_->setCentralWidget(presetsViewController_);

    // 3. The frame is restored from and kept in the defaults.
    WindowFrameAutosave::setFrameAutosaveName(window_.get(), mainWindowFrameAutosaveName,
                                              services.userDefaults());

    // 4. Exceptions end the program unless the user's defaults say otherwise.
    services.userDefaults().registerDefaults({{QuorvelApplication::crashOnExceptionsKey, true}});

    // 5. and 6. The crash reporters.
    if (!crashReporter_ || !crashAnalytics_) {
        auto local = std::make_shared<LocalCrashReporter>(
            services.applicationMainBundle().stringForInfoDictionaryKey(QStringLiteral("CFBundleName")));
        if (!crashReporter_) {
            crashReporter_ = local;
        }
        if (!crashAnalytics_) {
            crashAnalytics_ = local;
        }
    }
    crashReporter_->start(CrashReportingSetup::configuration(&services));
    application_.setCrashReporter(crashReporter_);
    crashAnalytics_->start(services.applicationAppCenterIdentifier(),
                           {QStringLiteral("Analytics"), QStringLiteral("Crashes")});
    crashAnalytics_->setDelegate(this);

    // The desktop session's end quits as File > Quit does: a run is cancelled, its files removed.
    terminationSignals_ = TerminationSignals::install();
    if (terminationSignals_) {
        connect(terminationSignals_.get(), &TerminationSignals::received, this, &AppDelegate::closePushed);
    }
}

void AppDelegate::updateSettings() {
    if (presetsViewController_) {
        presetsViewController_->presetsArrayController()->reloadPresets();
    }
}

void AppDelegate::newPresetPushed() {
    presetsViewController_->newPreset();
}

void AppDelegate::editPresetPushed() {
    const auto selected = presetsViewController_->presetsArrayController()->selectedObjects();
    if (selected.empty()) {
        presetsViewController_->newPreset();
        return;
    }
    presetsViewController_->editPreset(selected.front());
}

void AppDelegate::duplicatePushed() {
    presetsViewController_->duplicateSelectedPresets();
}

void AppDelegate::deletePushed() {
    presetsViewController_->deleteSelectedPresets();
}

void AppDelegate::importPushed() {
    if (auto* transfer = presetsViewController_->importExport()) {
        transfer->importPresets();
    }
}

void AppDelegate::exportPushed() {
    auto* transfer = presetsViewController_->importExport();
    const auto selected = presetsViewController_->presetsArrayController()->selectedObjects();
    if (!transfer || selected.empty()) {
        return;
    }
    // The export works on copies, made once the keyring has answered: the listed presets stay as
    // they are.
    transfer->exportCopiesOf(selected);
}

void AppDelegate::closePushed() {
    QCoreApplication::quit();
}

void AppDelegate::validateMenuItems(const QList<QAction*>& items, int clickedRow, qsizetype selectedCount) {
    for (QAction* item : items) {
        const QString identifier = item->objectName();
        if (identifier.endsWith(kNoSelectionSuffix)) {
            item->setEnabled(selectedCount > 0 || clickedRow != -1);
        } else if (identifier.endsWith(kMoreThanOneSuffix)) {
            item->setEnabled(selectedCount == 1);
        }
    }
}

void AppDelegate::menuWillOpen(QMenu* menu) {
    if (!menu || !presetsViewController_) {
        return;
    }
    validateMenuItems(
        menu->actions(), presetsViewController_->clickedRow(),
        static_cast<qsizetype>(presetsViewController_->presetsArrayController()->selectedObjects().size()));
}

void AppDelegate::revalidateFileMenu() {
    menuWillOpen(ui_->fileMenu);
}

QList<ErrorAttachment> AppDelegate::attachmentsWithCrashes() {
    return {{QStringLiteral("Log"), CrashReportingSetup::applicationLogForCrashManager()}};
}
