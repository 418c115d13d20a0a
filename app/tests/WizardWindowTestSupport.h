#pragma once

// Test support of the wizard window: a scripted file panel, a recorder of the addresses the
// window opens, and a fixture that builds the window on the loopback desk.
#include "FakeSupportDesk.h"
#include "ScriptedFilePanel.h"
#include "ShellTestSupport.h"
#include "UrlRecorder.h"
#include "wizard/ContactSupportWindowController.h"
#include "wizard/Profiler.h"

#include "FilePanel.h"
#include "QRVAlertUtilities.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "ZendeskController.h"
#include "ui_ContactSupportWindowController.h"

#include <QDialog>

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace wizardtest {

using ScriptedPanel = shelltest::ScriptedFilePanel;
using shelltest::UrlRecorder;

// The entries of a zip archive, by the real unzip.
inline QStringList zipEntries(const QString& archive) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished(60000);
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

inline QByteArray zipContent(const QString& archive, const QString& entry) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    unzip.waitForFinished(60000);
    return unzip.readAllStandardOutput();
}

class WindowTest : public ::testing::Test {
protected:
    using Window = wizard::ContactSupportWindowController;

    void SetUp() override {
        presenter = std::make_shared<shelltest::RecordingPresenter>();
        previous = QRVAlertUtilities::setPresenter(presenter);
    }
    void TearDown() override {
        window.reset();
        QRVAlertUtilities::setPresenter(previous);
    }

    virtual S3Settings storage() const {
        return {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("id"), QStringLiteral("secret"),
                QStringLiteral("bucket")};
    }

    Window::Addresses addresses() const {
        return {SupportDeskSettings{QUrl(QString::fromStdString(desk.baseURL())),
                                    QString::fromLatin1(qrv::test::FakeSupportDesk::supportEmail),
                                    QString::fromStdString(desk.token())},
                storage(), QUrl(QStringLiteral("https://maker.example"))};
    }
    // The window, not shown yet.
    Window& make() {
        window = std::make_unique<Window>(services.applicationInformationForSupport(), services, addresses(),
                                          panel);
        return *window;
    }
    // The window, shown, its warning accepted and its connection check answered.
    Window& open() {
        make();
        window->setTransferTimeout(std::chrono::seconds(5));
        window->profiler().setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
        window->showWindow();
        window->collectingLogsContinueClick();
        settle();
        return *window;
    }
    // Lets pending answers arrive: the desk's requests in flight end.
    void settle(int ms = 300) { QTest::qWait(ms); }
    bool waitFor(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

    Ui::WizardContactSupportWindow& ui() { return window->ui(); }
    QWidget* step() { return ui().steps->currentWidget(); }
    void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
    }
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void chooseRow(QRadioButton* row) {
        row->setChecked(true);
        window->contactTypeChose();
    }
    bool isRed(QWidget* label) { return label->palette().color(QPalette::WindowText) == QColor(Qt::red); }
    // Continue on the contact step with an address, for row 0 or 1.
    void continueWithEmail(QRadioButton* row, const QString& email) {
        chooseRow(row);
        type(ui().emailField, email);
        ui().nextButton->click();
    }
    void fillNewTicketForm() {
        type(ui().yourNameField, QStringLiteral("Casey Dee"));
        type(ui().yourCompanyField, QStringLiteral("Dee <Studios>"));
        type(ui().titleField, QStringLiteral("Stream stops"));
        choose(ui().requesterType, 2);
        type(ui().endUserCompanyField, QStringLiteral("Big Venue"));
        ui().problemDescriptionTextView->setPlainText(QStringLiteral("It stops after \"an hour\"."));
        choose(ui().occuredPopUpButton, 1);
    }

    qrv::test::FakeSupportDesk desk;
    QTemporaryDir work;
    UserDefaults defaults{work.filePath(QStringLiteral("prefs.ini"))};
    SendaroServices services{shelltest::bundleWith(), defaults};
    ScriptedPanel panel;
    UrlRecorder urls;
    std::shared_ptr<shelltest::RecordingPresenter> presenter;
    std::shared_ptr<AlertPresenter> previous;
    std::unique_ptr<Window> window;
};

} // namespace wizardtest
