#pragma once

#include "CrashReporter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "PresetsViewController.h"
class QAction;
class QMainWindow;
class QMenu;
class SendaroApplication;
class TerminationSignals;
namespace Ui {
class MainWindow;
}

// The program's delegate: it builds the main window ("MainWindow") with its File and Help
// menus, puts the presets list into it when launching has finished, remembers the window's
// frame, starts the crash reporters, keeps the File menu's items enabled to match the
// selection and forwards the menu's commands to the presets list and its import and export.
class AppDelegate : public QObject, public CrashAnalyticsDelegate {
    Q_OBJECT
public:
    static const QString mainWindowFrameAutosaveName; // "QuorvelSendaroFrame"

    // Builds the window, its menus and the presets list (not yet shown or placed).
    explicit AppDelegate(SendaroApplication& application, QObject* parent = nullptr);
    ~AppDelegate() override;

    QMainWindow* window() const;
    QMenu* fileMenu() const;
    QMenu* helpMenu() const;
    PresetsViewController* presetsViewController() const { return presetsViewController_; }
    // Labels of destination tiles drawn gray while selected.
    QStringList disabledDestinations() const { return disabledDestinations_; }

    // The crash reporters the launch starts; a LocalCrashReporter for both unless set before.
    void setCrashReporters(std::shared_ptr<CrashReporter> reporter,
                           std::shared_ptr<CrashAnalytics> analytics);
    std::shared_ptr<CrashReporter> crashReporter() const { return crashReporter_; }
    std::shared_ptr<CrashAnalytics> crashAnalytics() const { return crashAnalytics_; }

    // The launch sequence: menu delegate, window content, frame name, crash default, reporters.
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // Reloads the presets list from its folder; a failure is left to the next reload.
    void updateSettings();

    // File menu.
    void newPresetPushed();
    void editPresetPushed();
    void duplicatePushed();
    void deletePushed();
    void importPushed();
    void exportPushed();
    void closePushed();

    // Enables the items of a menu for the clicked row and the selection of the presets list.
    void menuWillOpen(QMenu* menu);
    // The rule on its own: items named "...DisabledIfNoSelection" want a selection or a clicked
    // row (-1 for none), "...DisabledIfMoreThanOneSelection" exactly one selected; others stay.
    static void validateMenuItems(const QList<QAction*>& items, int clickedRow, qsizetype selectedCount);

    QList<ErrorAttachment> attachmentsWithCrashes() override;

private:
    void revalidateFileMenu();

    SendaroApplication& application_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<Ui::MainWindow> ui_;
    QPointer<PresetsViewController> presetsViewController_;
    QStringList disabledDestinations_{QStringLiteral("Twitch")};
    std::shared_ptr<CrashReporter> crashReporter_;
    std::shared_ptr<CrashAnalytics> crashAnalytics_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
};
