// Renders the wizard-style contact-support window in its steps for a person to look at: the
// welcome step, the new-ticket form with missing fields, the ticket list, the reply step, the
// upload progress panel and a confirmation. The desk is the loopback fake, the folders a
// temporary tree.
//
//   wizard_gallery OUTPUT_FOLDER
#include "FakeSupportDesk.h"
#include "ShellTestSupport.h"
#include "wizard/ContactSupportWindowController.h"
#include "wizard/SupportTexts.h"

#include "FilePanel.h"
#include "QRVAlertUtilities.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"
#include "ui_ContactSupportWindowController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QTest>

#include <iostream>

namespace {

// Folder named by the one command-line argument; each shot is written into it as the step's name
// with ".png" added.
QString gOutput;
// Counts shots that could not be written and steps that were not reached; main exits with 1 when
// it is above zero, so one failure does not stop the remaining steps from being rendered.
int gFailures = 0;

// Waits 100 ms while events run, so layout and painting from the step just taken reach the widget
// before it is grabbed; a failed save is reported and counted, and the path is printed only on
// success.
void shoot(QWidget* widget, const QString& name) {
    QTest::qWait(100);
    const QString path = gOutput + "/" + name + ".png";
    if (!widget->grab().save(path)) {
        std::cerr << "could not write " << path.toStdString() << "\n";
        ++gFailures;
        return;
    }
    std::cout << path.toStdString() << "\n";
}

// File panel that returns a default result at once, so no step can open a modal chooser that would
// block the unattended run.
class NoPanel : public FilePanel {
public:
    FilePanelResult runModal(const FilePanelOptions&, QWidget*, const Validator&) override { return {}; }
};

// Polls with events processed for up to 20 seconds; on a timeout it counts a failure and returns
// false, and main carries on, so the next shot shows whatever state the window reached.
bool waitFor(const std::function<bool()>& done) {
    if (QTest::qWaitFor(done, 20000)) {
        return true;
    }
    std::cerr << "the window did not reach the next step\n";
    ++gFailures;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const shelltest::TestEnvironment environment;
    QApplication app(argc, argv);
    // Checked after QApplication is built, because QApplication removes the options it handles
    // from argc and argv; a Qt option on the command line therefore does not count as the folder.
    if (argc != 2) {
        std::cerr << "usage: wizard_gallery OUTPUT_FOLDER\n";
        return 2;
    }
    gOutput = QString::fromLocal8Bit(argv[1]);
    // No result is checked here; a folder that cannot be made shows up as failed saves in shoot.
    QDir().mkpath(gOutput);
    // Alerts go to a recorder instead of opening message boxes that would wait for a click.
    QRVAlertUtilities::setPresenter(std::make_shared<shelltest::RecordingPresenter>());

    qrv::test::FakeSupportDesk desk;
    UserDefaults defaults(QString::fromStdString(environment.root() + "/prefs.ini"));
    SendaroServices services(shelltest::bundleWith(), defaults);
    NoPanel panel;
    wizard::ContactSupportWindowController::Addresses addresses{
        SupportDeskSettings{QUrl(QString::fromStdString(desk.baseURL())),
                            QString::fromLatin1(qrv::test::FakeSupportDesk::supportEmail),
                            QString::fromStdString(desk.token())},
        S3Settings{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("id"), QStringLiteral("secret"),
                   QStringLiteral("bucket")},
        QUrl(QStringLiteral("https://maker.example"))};
    wizard::ContactSupportWindowController window(services.applicationInformationForSupport(), services,
                                                  addresses, panel);
    auto& ui = window.ui();
    window.showWindow();
    window.collectingLogsContinueClick();
    // The welcome shot waits for the window's connection flag, which comes from the fake desk
    // asynchronously.
    waitFor([&] { return window.connectedToZendesk(); });
    shoot(&window, QStringLiteral("welcome"));

    ui.contactTypeNewTicketRow->setChecked(true);
    window.contactTypeChose();
    // Only the name is filled in before submitting, so the form shows its other required fields as
    // missing.
    window.showSubmitView();
    ui.yourNameField->setText(QStringLiteral("Casey Dee"));
    // setText does not emit textEdited, which Qt sends only for edits made by the user; it is
    // emitted here so the window reacts as it would to typing.
    emit ui.yourNameField->textEdited(ui.yourNameField->text());
    window.submitNewTicket();
    shoot(&window, QStringLiteral("new-ticket-missing"));

    window.showContactView();
    ui.contactTypeUpdateTicketRow->setChecked(true);
    window.contactTypeChose();
    ui.emailField->setText(QString::fromLatin1(qrv::test::FakeSupportDesk::customerEmail));
    window.nextButtonPushed();
    waitFor([&] {
        // Three rows and a hidden progress indicator together mean the listing from the fake desk
        // has finished loading.
        return ui.ticketListingTableView->rowCount() == 3 && !ui.ticketListingProgressIndicator->isVisible();
    });
    // Clicks the second row, so the shot shows a selected ticket and the next button has a ticket
    // to open.
    emit ui.ticketListingTableView->cellClicked(1, 1);
    shoot(&window, QStringLiteral("ticket-list"));

    window.nextButtonPushed();
    waitFor([&] { return ui.steps->currentWidget() == ui.updateTicketView; });
    ui.replyDescriptionTextView->setPlainText(
        QStringLiteral("The preset still fails to import after the update."));
    ui.occuredReplyPopUpButton->setCurrentIndex(1);
    shoot(&window, QStringLiteral("reply"));

    QDialog* upload = window.uploadingLargeFileWindow();
    ui.uploadingMessageTextField->setText(QStringLiteral("Uploading Files..."));
    ui.uploadingProgressIndicator->setMaximum(250);
    ui.uploadingProgressIndicator->setValue(120);
    // progressText may return no value; it then adds nothing, and the line starts with the
    // remaining-time text.
    ui.uploadingProgressInfoTextField->setText(wizard::texts::progressText(120, 250).value_or(QString()) +
                                               wizard::texts::remainingText(125) + u' ' +
                                               wizard::texts::speedText(1040));
    upload->open();
    shoot(upload, QStringLiteral("upload-progress"));
    // Hidden so that the dialog does not cover the confirmation shot that follows.
    upload->hide();

    window.zendeskTicketSentSuccessFullyWithTicketUniqueID(4242);
    shoot(&window, QStringLiteral("confirmation"));
    return gFailures == 0 ? 0 : 1;
}
