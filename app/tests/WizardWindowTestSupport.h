/*
 * Provides the fixture for the contact-support window tests, plus helpers that read zip archives
 * with the system unzip tool and wait on the event loop. SetUp installs a recording alert
 * presenter, and TearDown destroys the window before putting the previous presenter back. make()
 * only builds the window from the fake desk's addresses. open() also shows the window, accepts its
 * warning and waits for both connection checks. The typing and choosing helpers set a widget's
 * value and then emit the signal a real user action would raise, so the window reacts as it would
 * to input.
 */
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
#include <QNetworkAccessManager>

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace wizardtest {

using ScriptedPanel = shelltest::ScriptedFilePanel;
using shelltest::UrlRecorder;

// The entries of a zip archive, by the real unzip.
inline QStringList zipEntries(const QString& archive) {
    // -Z1 prints one entry name per line, and empty lines are dropped. Output is read after
    // waiting up to 60 s for unzip to finish.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished(60000);
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// True once the main thread's event loop has gone round `turns` times more.
inline bool eventLoopTurns(int turns) {
    // A zero-interval timer fires once per pass of the event loop, so ticks counts passes while
    // qWaitFor processes events. The result is false if 30 s pass first.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(0);
    return QTest::qWaitFor([&ticks, turns] { return ticks >= turns; }, 30000);
}

inline QByteArray zipContent(const QString& archive, const QString& entry) {
    QProcess unzip;
    // -p writes the entry's raw bytes to standard output, so the result is the stored content with
    // nothing added.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    unzip.waitForFinished(60000);
    return unzip.readAllStandardOutput();
}

class WindowTest : public ::testing::Test {
protected:
    using Window = wizard::ContactSupportWindowController;

    void SetUp() override {
        presenter = std::make_shared<shelltest::RecordingPresenter>();
        // The presenter in place before the test is kept so TearDown can restore it.
        previous = QRVAlertUtilities::setPresenter(presenter);
    }
    void TearDown() override {
        // The window is reset first, while the recording presenter is still installed.
        window.reset();
        QRVAlertUtilities::setPresenter(previous);
    }

    // Virtual so a derived fixture can supply other storage; by default it points at the loopback
    // address on port 9.
    virtual S3Settings storage() const {
        return {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("id"), QStringLiteral("secret"),
                QStringLiteral("bucket")};
    }

    // The desk URL, support address and token all come from the fake desk, so the window talks
    // only to it.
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
    // The window, shown, its warning accepted and both its connection checks (the opening's and
    // the warning's) answered.
    Window& open() {
        make();
        window->setTransferTimeout(std::chrono::seconds(5));
        window->profiler().setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
        // Only a direct child is searched; the count rides on that manager's finished signal.
        // counter is the connection's context, so the lambda, which holds the local answered by
        // reference, is disconnected when open() returns.
        auto* network = window->findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
        int answered = 0;
        QObject counter;
        QObject::connect(network, &QNetworkAccessManager::finished, &counter, [&answered] { ++answered; });
        window->showWindow();
        window->collectingLogsContinueClick();
        // Two replies are awaited: the check made on opening and the one made after the warning is
        // accepted.
        EXPECT_TRUE(waitFor([&] { return answered == 2; }));
        return *window;
    }
    // A journal built from the export fixture, for the collection's log export.
    QString makeJournal() {
        const QString journal = work.filePath(QStringLiteral("eve.journal"));
        // Runs the journal-making script on the export fixture; a nonzero exit fails the test but
        // still returns the path.
        EXPECT_EQ(QProcess::execute(QStringLiteral("bash"),
                                    {QStringLiteral(QRV_MAKE_JOURNAL),
                                     QStringLiteral(QRV_WIZARD_DATA "/journal/eve.export"), journal}),
                  0);
        return journal;
    }
    bool waitFor(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

    Ui::WizardContactSupportWindow& ui() { return window->ui(); }
    QWidget* step() { return ui().steps->currentWidget(); }
    void type(QLineEdit* field, const QString& text) {
        // setText does not emit textEdited, so the signal is emitted by hand, as typing would.
        field->setText(text);
        emit field->textEdited(text);
    }
    void choose(QComboBox* box, int index) {
        // activated is raised only on user interaction, so it is emitted here after the index is
        // set.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void chooseRow(QRadioButton* row) {
        row->setChecked(true);
        // Checking a row alone is not relied on; the window's handler is called directly.
        window->contactTypeChose();
    }
    bool isRed(QWidget* label) { return label->palette().color(QPalette::WindowText) == QColor(Qt::red); }
    // Continue on the contact step with an address, for row 0 or 1.
    void continueWithEmail(QRadioButton* row, const QString& email) {
        chooseRow(row);
        type(ui().emailField, email);
        ui().nextButton->click();
    }
    // From the contact step to the new-ticket form, as the verified colleague.
    void toNewTicketForm() {
        continueWithEmail(ui().contactTypeNewTicketRow,
                          QString::fromLatin1(qrv::test::FakeSupportDesk::colleagueEmail));
        // ASSERT_TRUE returns only from this helper, so callers keep running after a failure here.
        ASSERT_TRUE(waitFor([&] { return step() == ui().profilerView; }));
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

    // Declaration order matters: work must exist before defaults uses its path, and defaults
    // before services takes it.
    qrv::test::FakeSupportDesk desk;
    QTemporaryDir work;
    // Preferences live in this test's temporary folder, so each test starts from an empty file.
    UserDefaults defaults{work.filePath(QStringLiteral("prefs.ini"))};
    SendaroServices services{shelltest::bundleWith(), defaults};
    ScriptedPanel panel;
    UrlRecorder urls;
    std::shared_ptr<shelltest::RecordingPresenter> presenter;
    std::shared_ptr<AlertPresenter> previous;
    std::unique_ptr<Window> window;
};

} // namespace wizardtest
