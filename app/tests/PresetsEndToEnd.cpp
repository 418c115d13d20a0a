// The presets end to end on a real display (Xvfb, xcb): the program's own main window, a preset made in
// the editor sheet and tested against nginx-rtmp, applied, exported, deleted, imported with a
// wrong and then the right password, and tested again with its key read back from the keyring.
// Only the file panel and the keyring prompt are scripted; alerts are the program's message
// boxes, read and clicked through. A screenshot of the screen follows each step.
//
// Environment: QRV_TEST_RTMP_PORT (nginx-rtmp), QRV_E2E_STREAM_KEY, QRV_E2E_EXPORT_DIR,
// QRV_E2E_SHOTS (screenshot folder), QRV_SYSTEM_SUPPORT_DIR (the presets' home).
#include "AppDelegate.h"
#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "ExportAccessoryViewController.h"
#include "PresetFileDialog.h"
#include "PresetImportExport.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QuorvelApplication.h"
#include "support/Loopback.h"
#include <QMainWindow>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

namespace {

QString env(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

// What the next message box must say, and the button to click.
struct ExpectedAlert {
    QString text;
    QString informative;
    QString button;
    QString shot; // a screenshot taken while it is up, when set
};

void screenshot(const QString& name) {
    QCoreApplication::processEvents();
    const QString path = env("QRV_E2E_SHOTS") + "/" + name + ".png";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// Answers message boxes as they come up, in order.
class AlertAnswerer : public QObject {
public:
    std::deque<ExpectedAlert> expected;
    QStringList seen;

    AlertAnswerer() {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    // Waits until every expected alert was answered.
    bool drained(int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!expected.empty() && clock.elapsed() < timeoutMs) {
            QTest::qWait(20);
        }
        return expected.empty();
    }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("qrvAnswered").toBool()) {
            return;
        }
        box->setProperty("qrvAnswered", true);
        seen << box->text();
        QString button = QStringLiteral("OK");
        if (expected.empty()) {
            ADD_FAILURE() << "unexpected alert: " << box->text().toStdString() << " / "
                          << box->informativeText().toStdString();
        } else {
            const ExpectedAlert want = expected.front();
            expected.pop_front();
            EXPECT_EQ(box->text(), want.text);
            EXPECT_EQ(box->informativeText(), want.informative);
            button = want.button;
            if (!want.shot.isEmpty()) {
                screenshot(want.shot);
            }
        }
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button) {
                QTimer::singleShot(0, candidate, [candidate] { candidate->click(); });
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        QTimer::singleShot(0, box, [box] { box->done(0); });
    }
    QTimer timer_;
};

QLabel* statusLabel(QWidget* editor) {
    return editor->findChild<QLabel*>("statusConnectionLabel");
}

// Presses the editor's test button and waits for the answer shown.
QString testConnection(QWidget* editor) {
    auto* button = editor->findChild<QPushButton*>("testConnectionButton");
    auto* spinner = editor->findChild<QProgressBar*>("connectionProgressIndicator");
    if (!button || !spinner) {
        ADD_FAILURE() << "no connection-test controls";
        return {};
    }
    QTest::mouseClick(button, Qt::LeftButton);
    // The test starts once the keyring is ready.
    EXPECT_TRUE(finishKeyringSteps());
    QElapsedTimer clock;
    clock.start();
    while (!spinner->isHidden() && clock.elapsed() < 30000) {
        QTest::qWait(20);
    }
    return statusLabel(editor)->text();
}

int closedPort() {
    return qrvtest::closedLoopbackPort();
}

std::string presetsFolder() {
    return (std::filesystem::path(env("QRV_SYSTEM_SUPPORT_DIR").toStdString()) / "Quorvel" /
            "Streaming Presets")
        .string();
}

TEST(PresetsEndToEnd, CreateTestExportDeleteImportEdit) {
    const QString port = env("QRV_TEST_RTMP_PORT");
    const QString key = env("QRV_E2E_STREAM_KEY");
    const QString exportDir = env("QRV_E2E_EXPORT_DIR");
    ASSERT_FALSE(port.isEmpty());
    ASSERT_TRUE(key.startsWith("e2e-key-"));
    ASSERT_FALSE(exportDir.isEmpty());
    const QString url = "rtmp://127.0.0.1:" + port + "/live/" + key;
    const QString password = "end-to-end export password";
    const std::string file = presetsFolder() + "/E2E Loopback.plist";

    // The program's own composition: its delegate builds the window and publishes the list.
    AppDelegate delegate(*SendaroApplication::instance());
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    window->move(40, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PresetsViewController* list = delegate.presetsViewController();
    ASSERT_NE(list, nullptr);
    auto panel = std::make_shared<ScriptedFilePanel>();
    auto reauth = std::make_shared<ScriptedReauth>();
    list->importExport()->setFilePanel(panel);
    list->importExport()->setKeychainReauth(reauth);
    ASSERT_EQ(SendaroApplication::instance()->presetsController(), list->presetsArrayController());
    AlertAnswerer alerts;

    // 1. New preset on the custom tile.
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    EditPresetViewController* sheet = list->editPresetViewController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::mouseClick(sheet->destinationButton("custom"), Qt::LeftButton);
    auto* editor = qobject_cast<CustomPresetViewController*>(sheet->presetViewController());
    ASSERT_NE(editor, nullptr);
    retype(editor->nameTextField(), "E2E Loopback");
    pasteInto(editor->hostTextField(), url);
    screenshot("01-new-preset");

    // 2. Connection test: a closed port, then nginx-rtmp.
    pasteInto(editor->hostTextField(), "rtmp://127.0.0.1:" + QString::number(closedPort()) + "/live/" + key);
    EXPECT_EQ(testConnection(editor), "Server reached but could not connect");
    screenshot("02-test-closed-port");
    pasteInto(editor->hostTextField(), url);
    EXPECT_EQ(testConnection(editor), "Connection test successfull");
    screenshot("03-test-succeeded");

    // 3. Apply: listed and saved.
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(alerts.drained());
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(listedNames(*list->presetsArrayController()), std::vector<std::string>{"E2E Loopback"});
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    screenshot("04-applied");

    // 4. Export, delete, import with a wrong then the right password.
    list->presetsArrayController()->setSelectedObjects({list->presetsArrayController()->presetAt(0)});
    panel->scripts.push_back({true, exportDir, password, password});
    alerts.expected.push_back({"Export succeded !", "", "OK", "05-exported"});
    list->exportClickedOrSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(alerts.drained());
    EXPECT_TRUE(std::filesystem::is_regular_file((exportDir + "/E2E Loopback.plist").toStdString()));

    list->presetsArrayController()->setSelectedObjects({list->presetsArrayController()->presetAt(0)});
    alerts.expected.push_back(
        {"Warning !", "Do you really want to delete the selected preset ? This action cannot be undone.",
         "Delete", "06-delete-confirmation"});
    list->deleteSelectedPresets();
    EXPECT_TRUE(alerts.drained());
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(list->presetsArrayController()->arrangedObjects().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    screenshot("07-deleted");

    panel->scripts.push_back({true, exportDir + "/E2E Loopback.plist", "not the password", {}});
    alerts.expected.push_back(
        {"Error: Invalid password for preset 'E2E Loopback'", "Import failed !", "OK", "08-wrong-password"});
    list->importPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(alerts.drained());
    EXPECT_TRUE(list->presetsArrayController()->arrangedObjects().empty());

    panel->scripts.push_back({true, exportDir + "/E2E Loopback.plist", password, {}});
    alerts.expected.push_back({"Import succeded !", "", "OK", "09-imported"});
    list->importPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(alerts.drained());
    ASSERT_EQ(listedNames(*list->presetsArrayController()), std::vector<std::string>{"E2E Loopback"});
    EXPECT_TRUE(std::filesystem::is_regular_file(file));

    // 5. Edit by double-click: the key comes back from the keyring and the test succeeds.
    list->presetsArrayController()->reloadPresets();
    const QPoint row = rowCenter(*list, 0) - QPoint(80, 0);
    QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->tableView()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    editor = qobject_cast<CustomPresetViewController*>(sheet->presetViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameTextField()->text(), "E2E Loopback");
    EXPECT_EQ(testConnection(editor), "Connection test successfull");
    screenshot("10-edit-test-succeeded");
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QTest::qWait(100);
    screenshot("11-main-window");
    EXPECT_TRUE(alerts.drained());
    EXPECT_EQ(panel->refusals, QStringList());

    // The export panel the flows use, for a person to look at: refused with two entries that
    // differ, the accessory showing why.
    ExportAccessoryViewController accessory;
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseDirectory;
    options.prompt = "Export";
    PresetFileDialog dialog(options, &accessory, [&accessory](const QString&) -> std::optional<qrv::Error> {
        if (accessory.error()) {
            return toError(*accessory.error());
        }
        return std::nullopt;
    });
    dialog.setDirectory(exportDir);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(accessory.passwordTextField(), "one");
    QTest::keyClicks(accessory.verifyPasswordTextField(), "two");
    static_cast<QDialog&>(dialog).accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.errorText().startsWith(QString::fromUtf8("The \u2018Password\u2019 and")));
    screenshot("12-export-panel-refused");
    dialog.reject();
    accessory.setParent(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    SendaroApplication app(argc, argv);
    app.init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
