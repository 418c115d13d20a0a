#pragma once

#include "ContactSupportEnvironment.h"
#include "FilePanel.h"
#include "QRVAlertUtilities.h"
#include "QuorvelServices.h"
#include "ScriptedFilePanel.h"
#include "ShellTestSupport.h"
#include "UrlRecorder.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace supporttest {

using shelltest::ScriptedFilePanel;
using shelltest::UrlRecorder;

inline FilePanelResult chosen(const QStringList& paths) {
    return {true, paths.value(0), paths};
}

// The program's services on a test bundle, with defaults in a file of the test's tree.
struct TestServices {
    explicit TestServices(QVariantMap overrides = {})
        : defaults(QDir::homePath() + QStringLiteral("/defaults.ini")),
          services(shelltest::bundleWith(std::move(overrides)), defaults) {}
    UserDefaults defaults;
    SendaroServices services;
};

inline QString sourceDir() {
    return QString::fromLocal8Bit(qgetenv("QRV_SOURCE_DIR"));
}

// A collector environment that runs fast and touches nothing of the machine: the Intel
// fixture as the system, an empty journal, the real zip.
inline Profiler::Environment profilerEnvironment(const QuorvelServices& services) {
    Profiler::Environment environment;
    environment.services = &services;
    environment.systemRoot = sourceDir() + QStringLiteral("/app/tests/data/sysroot-intel");
    environment.journalProgram = QStringLiteral("/bin/true");
    environment.escalation = JournalExporter::Escalation::Never;
    return environment;
}

inline ContactSupportEnvironment environmentFor(const QuorvelServices& services, const QUrl& desk) {
    ContactSupportEnvironment environment;
    environment.addresses = SupportAddresses::from(services.applicationMainBundle(), desk);
    environment.profilerEnvironment = profilerEnvironment(services);
    environment.filePanel = std::make_shared<ScriptedFilePanel>();
    return environment;
}

// The sheet shown on a window now, if any.
inline QMessageBox* sheetOn(QWidget* window) {
    for (auto* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

inline void clickSheetButton(QWidget* window, const QString& title) {
    QMessageBox* box = sheetOn(window);
    ASSERT_NE(box, nullptr) << "no sheet for " << title.toStdString();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

// Runs the event loop until done holds or limit passes (the loop ends early; a test then fails
// on its own expectation).
inline bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    return QTest::qWaitFor(done, limitMs);
}

// One application object per test program, in a fresh tree of folders (TMPDIR too).
inline int runTests(int argc, char** argv) {
    shelltest::TestEnvironment environment;
    const std::string tmp = environment.root() + "/tmp";
    QDir().mkpath(QString::fromStdString(tmp));
    setenv("TMPDIR", tmp.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    auto presenter = std::make_shared<shelltest::RecordingPresenter>();
    QRVAlertUtilities::setPresenter(presenter);
    const int result = RUN_ALL_TESTS();
    QRVAlertUtilities::setPresenter(nullptr);
    return result;
}

// What a run left in the program's temporary folder, beside the files the toolkit and the
// defaults keep there.
inline QStringList leftInTemp() {
    QStringList left;
    QDirIterator it(QDir::tempPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != "defaults.ini" && !name.startsWith("qipc") && !name.startsWith("runtime-")) {
            left << name;
        }
    }
    return left;
}

// A run's support archive is in the temporary folder, inside the collector's own folder there.
inline bool archiveInTemp() {
    QDirIterator it(QDir::tempPath(), {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

inline shelltest::RecordingPresenter& presenter() {
    return *std::static_pointer_cast<shelltest::RecordingPresenter>(QRVAlertUtilities::presenter());
}

} // namespace supporttest
