// The wizard window's roads that reach the desk and object storage: a new ticket with a small
// archive, replies with the archive or attached files on s3rver, and their faults.
#include "S3UploadTestSupport.h"
#include "WizardWindowTestSupport.h"

#include "Folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {

using namespace wizardtest;
using s3test::Peer;

void randomFile(const QString& path, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    shelltest::writeFile(path, bytes);
}

QStringList zipsBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

QStringList hrefs(const QString& html) {
    QStringList links;
    static const QRegularExpression href(QStringLiteral("href='([^']*)'"));
    for (auto it = href.globalMatch(html); it.hasNext();) {
        links << it.next()
                     .captured(1)
                     .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
                     .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    return links;
}

// Whether one of the peer's requests, as the peer lists them, begins with `start`.
bool anyRequest(const QStringList& requests, const QString& start) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const QString& r) { return r.startsWith(start); });
}

// The object key of a download address: what follows "/<bucket>/", decoded.
QString keyOf(const QString& address) {
    const QString path = QUrl(address).path();
    const QString prefix = u'/' + qEnvironmentVariable("QRV_S3_BUCKET") + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
}

class RoadsTest : public WindowTest {
protected:
    void SetUp() override {
        if (!Peer::present()) {
            GTEST_SKIP() << "runs under tests/support/with-s3rver";
        }
        WindowTest::SetUp();
        Peer::setFaults("[]");
        const QString journal = work.filePath(QStringLiteral("eve.journal"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("bash"),
                                    {QStringLiteral(QRV_MAKE_JOURNAL),
                                     QStringLiteral(QRV_WIZARD_DATA "/journal/eve.export"), journal}),
                  0);
        journal_ = journal;
    }
    S3Settings storage() const override { return Peer::settings(); }

    Window& openWithJournal() {
        open();
        window->profiler().setJournalFile(journal_);
        return *window;
    }
    // The customer's reply step for a ticket, with the reply typed and dated.
    void replyTo(const QString& ticketID) {
        continueWithEmail(ui().contactTypeUpdateTicketRow,
                          QString::fromLatin1(qrv::test::FakeSupportDesk::customerEmail));
        ASSERT_TRUE(waitFor(
            [&] { return step() == ui().ticketsView && ui().ticketListingTableView->rowCount() == 3; }));
        for (int row = 0; row < 3; ++row) {
            if (ui().ticketListingTableView->item(row, 1)
                    ->data(Qt::DisplayRole)
                    .toMap()
                    .value("ticketID")
                    .toString() == ticketID) {
                emit ui().ticketListingTableView->cellClicked(row, 1);
            }
        }
        ui().nextButton->click();
        ASSERT_TRUE(waitFor([&] { return step() == ui().updateTicketView; }));
        ui().replyDescriptionTextView->setPlainText(QStringLiteral("More details <here>."));
        choose(ui().occuredReplyPopUpButton, 1);
    }
    std::optional<qrv::test::DeskComment> lastComment(long long ticket) {
        const auto t = desk.ticket(ticket);
        if (!t || t->comments.empty()) {
            return std::nullopt;
        }
        return t->comments.back();
    }
    bool confirmed() { return step() == ui().thankYouView; }
    // The new-ticket form, filled, with the attach-logs box on and, for a size above 0, an
    // attached file of random bytes that the archive keeps at about that size.
    void newTicketWithAttachedFile(qint64 size) {
        openWithJournal();
        toNewTicketForm();
        ASSERT_FALSE(HasFatalFailure());
        fillNewTicketForm();
        if (size > 0) {
            randomFile(work.filePath(QStringLiteral("capture.bin")), size);
            panel.choose({work.filePath(QStringLiteral("capture.bin"))});
            ui().addFilesButton->click();
        }
        ui().attachFileCheckBox->setChecked(true);
    }
    int deskCount(const std::string& method, const std::string& path) {
        const auto requests = desk.requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.method == method && request.path == path;
        }));
    }
    bool deskSaw(const std::string& method, const std::string& path) { return deskCount(method, path) > 0; }
    QNetworkAccessManager* deskNetwork() {
        return window->zendeskController().findChild<QNetworkAccessManager*>();
    }
    // The new-ticket form with the attach-logs box on, the desk holding every archive upload
    // until released; uploadsEnded counts the uploads that have ended at the window's side.
    void newTicketWithHeldDeskUpload() {
        qrv::test::DeskFault hold;
        hold.hold = true;
        desk.setFault("POST", "/api/v2/uploads.json", hold);
        newTicketWithAttachedFile(0);
        ASSERT_FALSE(HasFatalFailure());
        QObject::connect(deskNetwork(), &QNetworkAccessManager::finished, &uploadWatcher,
                         [this](QNetworkReply* reply) {
                             uploadsEnded += reply->url().path() == "/api/v2/uploads.json" ? 1 : 0;
                         });
    }
    // Submits and waits until the desk holds the archive's upload number `count`.
    void submitUntilUploadHeld(int count) {
        ui().nextButton->click();
        ASSERT_TRUE(waitFor(
            [&] {
                return window->uploadingFileWindow()->isVisible() &&
                       deskCount("POST", "/api/v2/uploads.json") == count;
            },
            120000));
    }

    // Fails one connection check of the window; true once the window has handled its answer.
    bool failConnectionCheck() {
        int checks = 0;
        QObject counter;
        QObject::connect(window->findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly),
                         &QNetworkAccessManager::finished, &counter, [&checks] { ++checks; });
        desk.setRootStatus(503);
        window->checkConnectionToZendesk();
        const bool handled = waitFor([&] { return checks == 1; }) && eventLoopTurns(20);
        desk.setRootStatus(200);
        return handled;
    }
    // Attaches a file of random bytes of that size, made once, to the form shown.
    void attachCapture(qint64 size) {
        const QString capture = work.filePath(QStringLiteral("capture.bin"));
        if (QFileInfo(capture).size() != size) {
            randomFile(capture, size);
        }
        panel.choose({capture});
        ui().addFilesButton->click();
    }
    // Submits the form shown with the peer holding the first segment of the object-storage
    // upload that follows, and waits until it holds it. `seen` gathers the peer's requests;
    // `moreFault` is one more fault of the peer's list, if any.
    void submitUntilFirstSegmentHeld(QStringList& seen, const QString& moreFault = {}) {
        const QString held = QStringLiteral(R"({"op":"part","part":1,"action":"silent","times":1})");
        Peer::setFaults((u'[' + (moreFault.isEmpty() ? held : held + u',' + moreFault) + u']').toUtf8());
        Peer::takeRequests();
        ui().nextButton->click();
        ASSERT_TRUE(waitFor(
            [&] {
                seen << Peer::takeRequests();
                return window->uploadingLargeFileWindow()->isVisible() && anyRequest(seen, "part 1 ");
            },
            180000));
    }

    int uploadsEnded = 0;
    QObject uploadWatcher;

    QString journal_;
};

TEST_F(RoadsTest, NewTicketWithASmallArchiveGoesThroughTheDeskUpload) {
    openWithJournal();
    toNewTicketForm();
    ASSERT_FALSE(HasFatalFailure());
    fillNewTicketForm();
    ui().attachFileCheckBox->setChecked(true);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 120000));
    const QString text = ui().thankYouTextView->text();
    const auto number = QRegularExpression(QStringLiteral("^A new support ticket \\(#(\\d+)\\)")).match(text);
    ASSERT_TRUE(number.hasMatch()) << text.toStdString();
    const auto uploads = desk.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(uploads[0].fileName).endsWith(".zip"));
    const auto ticket = desk.ticket(number.captured(1).toLongLong());
    ASSERT_TRUE(ticket);
    ASSERT_FALSE(ticket->comments.empty());
    EXPECT_EQ(ticket->comments[0].uploadTokens, std::vector<std::string>{uploads[0].token});
    EXPECT_NE(ticket->tagsJson.find("logstoolarge"), std::string::npos);
    EXPECT_TRUE(Peer::takeRequests().isEmpty());
    // The desk road keeps the archive where it was made; the folder is gone.
    const QString desktop = QString::fromStdString(qrv::folders::desktopDir());
    EXPECT_EQ(QDir(desktop).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(zipsBelow(desktop).size(), 1);
}

TEST_F(RoadsTest, NewTicketWithALargeArchiveGoesToObjectStorage) {
    newTicketWithAttachedFile(8 * 1000 * 1000);
    ASSERT_FALSE(HasFatalFailure());
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 180000));
    const QString text = ui().thankYouTextView->text();
    const auto number = QRegularExpression(QStringLiteral("^A new support ticket \\(#(\\d+)\\)")).match(text);
    ASSERT_TRUE(number.hasMatch()) << text.toStdString();
    EXPECT_TRUE(desk.uploads().empty()) << "the desk's upload endpoint takes only small archives";
    const auto ticket = desk.ticket(number.captured(1).toLongLong());
    ASSERT_TRUE(ticket);
    ASSERT_FALSE(ticket->comments.empty());
    EXPECT_TRUE(ticket->comments[0].uploadTokens.empty());
    const QStringList links = hrefs(QString::fromStdString(ticket->comments[0].htmlBody));
    ASSERT_EQ(links.size(), 1) << ticket->comments[0].htmlBody;
    const QString key = keyOf(links[0]);
    EXPECT_TRUE(key.startsWith("logs/")) << key.toStdString();
    EXPECT_TRUE(key.endsWith(QFileInfo(window->zippedSupportFolderPath()).fileName())) << key.toStdString();
    const auto object = Peer::object(key);
    ASSERT_TRUE(object);
    EXPECT_GE(object->size(), 7000000);
    EXPECT_FALSE(QFileInfo::exists(window->zippedSupportFolderPath())) << "an uploaded archive goes";
}

// The desk answers the cancelled upload late: nothing follows from it, and the next submit makes
// one ticket with its own upload.
TEST_F(RoadsTest, DeskUploadPanelCancelStopsTheNewTicket) {
    newTicketWithHeldDeskUpload();
    ASSERT_FALSE(HasFatalFailure());
    submitUntilUploadHeld(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(ui().nextButton->isEnabled());
    ui().uploadingFileCancelButton->click();
    EXPECT_FALSE(window->uploadingFileWindow()->isVisible());
    EXPECT_TRUE(ui().nextButton->isEnabled());
    EXPECT_TRUE(ui().previousButton->isEnabled());
    EXPECT_EQ(step(), ui().profilerView);

    desk.clearFaults();
    desk.releaseHeld();
    ASSERT_TRUE(desk.waitForReleasedAnswers(1));
    ASSERT_TRUE(waitFor([&] { return uploadsEnded == 1; }));
    ASSERT_TRUE(eventLoopTurns(20));
    EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 0);
    EXPECT_EQ(step(), ui().profilerView);

    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed() && desk.uploads().size() == 2; }, 120000));
    const auto number = QRegularExpression(QStringLiteral("^A new support ticket \\(#(\\d+)\\)"))
                            .match(ui().thankYouTextView->text());
    ASSERT_TRUE(number.hasMatch()) << ui().thankYouTextView->text().toStdString();
    const auto ticket = desk.ticket(number.captured(1).toLongLong());
    ASSERT_TRUE(ticket);
    ASSERT_FALSE(ticket->comments.empty());
    EXPECT_EQ(ticket->comments[0].uploadTokens, std::vector<std::string>{desk.uploads()[1].token});
    EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 1);
}

// Once the new request or the reply has gone out, the desk makes it whatever the window does:
// while the desk holds it, no Cancel, Escape or connection failure brings the form back, a second
// submit starts nothing, and the held answer reaches the confirmation with exactly one ticket or
// reply made. Through the desk's upload (new ticket, reply) and through object storage.
TEST_F(RoadsTest, HeldTicketRequestCannotBeCancelledOrSentTwice) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string method;
        std::string path;
        QPushButton* Ui::WizardContactSupportWindow::*cancel;
        QDialog* (Window::*panel)() const;
        void (Window::*submit)();
        QString confirmation;
    };
    // The reply comes first: the tickets made after it would join the customer's list.
    const Case cases[] = {
        {"reply, desk upload",
         [&] {
             openWithJournal();
             replyTo(QStringLiteral("3102"));
             ui().attachFileReplyCheckBox->setChecked(true);
         },
         "PUT", "/api/v2/requests/3102.json", &Ui::WizardContactSupportWindow::uploadingFileCancelButton,
         &Window::uploadingFileWindow, &Window::updateTicketFromRelatedTickets,
         QStringLiteral("Your ticket (#3102 - Audio out of sync) has been updated.")},
        {"new ticket, desk upload", [&] { newTicketWithAttachedFile(0); }, "POST", "/api/v2/requests.json",
         &Ui::WizardContactSupportWindow::uploadingFileCancelButton, &Window::uploadingFileWindow,
         &Window::submitNewTicket, QStringLiteral("A new support ticket (#")},
        {"new ticket, object storage", [&] { newTicketWithAttachedFile(8 * 1000 * 1000); }, "POST",
         "/api/v2/requests.json", &Ui::WizardContactSupportWindow::cancelAmazonUploadButton,
         &Window::uploadingLargeFileWindow, &Window::submitNewTicket,
         QStringLiteral("A new support ticket (#")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desk.clearFaults();
        c.prepare();
        ASSERT_FALSE(HasFatalFailure());
        QDialog* panel = (window.get()->*c.panel)();
        QPushButton* cancel = ui().*c.cancel;
        const int sent = deskCount(c.method, c.path);
        const std::size_t comments = desk.ticket(3102)->comments.size();
        qrv::test::DeskFault hold;
        hold.hold = true;
        desk.setFault(c.method, c.path, hold);

        ui().nextButton->click();
        ASSERT_TRUE(waitFor([&] { return deskCount(c.method, c.path) == sent + 1; }, 180000));
        ASSERT_TRUE(panel->isVisible());
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_FALSE(ui().nextButton->isEnabled());
        EXPECT_FALSE(ui().previousButton->isEnabled());

        cancel->click();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(ui().nextButton->isEnabled());
        // The first submit started a collection with its activity panel; a second one starts none.
        ui().nextButton->click();
        (window.get()->*c.submit)();
        EXPECT_FALSE(window->activityLogWindow()->isVisible());
        QTest::keyClick(panel, Qt::Key_Escape);
        ASSERT_TRUE(failConnectionCheck());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(ui().nextButton->isEnabled());
        EXPECT_NE(step(), ui().contactTypeView);

        desk.clearFaults();
        desk.releaseHeld();
        ASSERT_TRUE(waitFor([&] { return confirmed(); }));
        EXPECT_TRUE(ui().thankYouTextView->text().startsWith(c.confirmation))
            << ui().thankYouTextView->text().toStdString();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(cancel->isEnabled()) << "the next run may cancel its upload";
        ASSERT_TRUE(eventLoopTurns(20));
        EXPECT_EQ(deskCount(c.method, c.path), sent + 1);
        EXPECT_EQ(desk.ticket(3102)->comments.size(), comments + (c.method == "PUT" ? 1 : 0));
    }
}

// A failed connection check while the desk holds the archive's upload gives that upload up: its
// late token makes no ticket. The same road without the failure makes one.
TEST_F(RoadsTest, ConnectionFailureDuringTheDeskUploadMakesNoTicket) {
    newTicketWithHeldDeskUpload();
    ASSERT_FALSE(HasFatalFailure());
    submitUntilUploadHeld(1);
    ASSERT_FALSE(HasFatalFailure());
    desk.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }));
    EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 1);

    // Again, the desk failing the connection check while it holds the upload. A request the token
    // made would stay open: the desk holds new requests too.
    window->previousButtonPushed();
    ASSERT_EQ(step(), ui().profilerView);
    fillNewTicketForm();
    ui().attachFileCheckBox->setChecked(true);
    qrv::test::DeskFault hold;
    hold.hold = true;
    desk.setFault("POST", "/api/v2/requests.json", hold);
    submitUntilUploadHeld(2);
    ASSERT_FALSE(HasFatalFailure());
    desk.setRootStatus(503);
    window->checkConnectionToZendesk();
    ASSERT_TRUE(waitFor([&] { return ui().refreshButton->isVisibleTo(window.get()); }));
    EXPECT_EQ(step(), ui().contactTypeView);
    EXPECT_FALSE(window->uploadingFileWindow()->isVisible());

    desk.releaseHeld();
    ASSERT_TRUE(desk.waitForReleasedAnswers(2));
    ASSERT_TRUE(waitFor([&] { return uploadsEnded == 2; }));
    ASSERT_TRUE(eventLoopTurns(20));
    int ticketRequests = 0;
    for (auto* reply : deskNetwork()->findChildren<QNetworkReply*>()) {
        ticketRequests += reply->isRunning() && reply->url().path() == "/api/v2/requests.json" ? 1 : 0;
    }
    EXPECT_EQ(ticketRequests, 0);
    EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 1);
    EXPECT_EQ(step(), ui().contactTypeView);
}

// Once the reply is on the ticket, Cancel on its attached files' upload stops that upload at the
// peer and ends the run with the confirmation of a reply whose files did not arrive: no form comes
// back whose Update would post the reply again, and a failed connection check does not take the
// run away either. The same road without the Cancel uploads the file and notes it for the agents.
TEST_F(RoadsTest, CancelAfterTheReplyStopsOnlyItsFiles) {
    openWithJournal();
    replyTo(QStringLiteral("3103"));
    ASSERT_FALSE(HasFatalFailure());
    // Above one segment: the abort goes out as a request of its own, whose answer ends the cancel.
    attachCapture(11 * 1000 * 1000);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 180000));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Thank you!");
    ASSERT_TRUE(waitFor([&] { return lastComment(3103) && !lastComment(3103)->isPublic; }));
    EXPECT_EQ(hrefs(QString::fromStdString(lastComment(3103)->htmlBody)).size(), 1);
    EXPECT_EQ(deskCount("PUT", "/api/v2/requests/3103.json"), 1);

    window->previousButtonPushed();
    ASSERT_EQ(step(), ui().updateTicketView);
    ui().replyDescriptionTextView->setPlainText(QStringLiteral("Again."));
    choose(ui().occuredReplyPopUpButton, 1);
    attachCapture(11 * 1000 * 1000);
    const std::size_t comments = desk.ticket(3103)->comments.size();
    const qsizetype closedBefore = Peer::closed().size();
    QStringList seen;
    submitUntilFirstSegmentHeld(seen);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(deskCount("PUT", "/api/v2/requests/3103.json"), 2);
    ASSERT_EQ(desk.ticket(3103)->comments.size(), comments + 1);
    EXPECT_FALSE(ui().nextButton->isEnabled());

    ASSERT_TRUE(failConnectionCheck());
    EXPECT_TRUE(window->uploadingLargeFileWindow()->isVisible());
    EXPECT_EQ(step(), ui().updateTicketView);
    EXPECT_EQ(Peer::closed().size(), closedBefore) << "the upload goes on";

    ASSERT_TRUE(ui().cancelAmazonUploadButton->isEnabled());
    ui().cancelAmazonUploadButton->click();
    ASSERT_TRUE(waitFor([&] { return !window->uploadingLargeFileWindow()->isVisible(); }));
    // The continue button now: a second Update where the reply form came back.
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return Peer::closed().size() > closedBefore; }));
    EXPECT_EQ(Peer::closed().mid(closedBefore), QStringList{"part 1"});
    ASSERT_TRUE(eventLoopTurns(20));
    seen << Peer::takeRequests();
    EXPECT_TRUE(seen.contains("abort - 0")) << seen.join(", ").toStdString();
    EXPECT_FALSE(anyRequest(seen, "complete")) << seen.join(", ").toStdString();
    EXPECT_EQ(deskCount("PUT", "/api/v2/requests/3103.json"), 2);
    EXPECT_EQ(desk.ticket(3103)->comments.size(), comments + 1) << "no note: no file arrived";
    EXPECT_TRUE(confirmed());
    EXPECT_EQ(ui().thankYouTitleField->text(), "You're almost done!");
    EXPECT_TRUE(ui().thankYouTextView->text().contains("https://maker.example/support/upload-files"));
    EXPECT_TRUE(ui().cancelAmazonUploadButton->isEnabled()) << "the next run may cancel its upload";
}

// The archive's upload stopped while the peer holds it, by a failed connection check or by Cancel,
// makes no ticket, whatever the abort's answer: the upload is stopped at the peer, and no answer
// of it, the abort's own included, brings a panel back or turns Back on over the contact step. The
// same road left alone makes the ticket.
TEST_F(RoadsTest, ObjectStorageUploadStoppedMidTransferMakesNoTicket) {
    // Above one segment: the archive goes up in parts, and its abort is a request of its own.
    newTicketWithAttachedFile(11 * 1000 * 1000);
    ASSERT_FALSE(HasFatalFailure());
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 180000));
    EXPECT_TRUE(ui().thankYouTextView->text().startsWith("A new support ticket (#"))
        << ui().thankYouTextView->text().toStdString();
    EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 1);
    window->previousButtonPushed();

    int aborts = 0;
    QObject abortWatcher;
    QObject::connect(window->amazonUploaderController().uploader().findChild<QNetworkAccessManager*>(),
                     &QNetworkAccessManager::finished, &abortWatcher, [&aborts](QNetworkReply* reply) {
                         aborts += reply->operation() == QNetworkAccessManager::DeleteOperation ? 1 : 0;
                     });
    struct Case {
        const char* name;
        bool connectionFails;
        const char* abortFault;
        QWidget* Ui::WizardContactSupportWindow::*step;
    };
    // No two cases in a row have the same faults: the peer arms its faults again only when their
    // text changes.
    const Case cases[] = {
        {"connection failure, abort answered", true, "", &Ui::WizardContactSupportWindow::contactTypeView},
        {"connection failure, abort refused", true, R"({"op":"abort","action":"status:500"})",
         &Ui::WizardContactSupportWindow::contactTypeView},
        {"Cancel, abort forbidden", false, R"({"op":"abort","action":"status:403"})",
         &Ui::WizardContactSupportWindow::profilerView},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (step() == ui().contactTypeView) {
            ui().refreshButton->click();
            ASSERT_TRUE(waitFor([&] { return ui().contactTypeNewTicketRow->isEnabled(); }));
            toNewTicketForm();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_EQ(step(), ui().profilerView);
        fillNewTicketForm();
        ui().attachFileCheckBox->setChecked(true);
        const int abortsBefore = aborts;
        const qsizetype closedBefore = Peer::closed().size();
        QStringList seen;
        submitUntilFirstSegmentHeld(seen, c.abortFault);
        ASSERT_FALSE(HasFatalFailure());

        if (c.connectionFails) {
            ASSERT_TRUE(failConnectionCheck());
            EXPECT_EQ(step(), ui().contactTypeView);
        } else {
            ui().cancelAmazonUploadButton->click();
        }
        ASSERT_TRUE(
            waitFor([&] { return aborts == abortsBefore + 1 && Peer::closed().size() > closedBefore; }));
        ASSERT_TRUE(eventLoopTurns(20));
        EXPECT_EQ(Peer::closed().mid(closedBefore), QStringList{"part 1"});
        seen << Peer::takeRequests();
        EXPECT_TRUE(seen.contains("abort - 0")) << seen.join(", ").toStdString();
        EXPECT_FALSE(anyRequest(seen, "complete")) << seen.join(", ").toStdString();
        EXPECT_EQ(deskCount("POST", "/api/v2/requests.json"), 1);
        EXPECT_EQ(step(), ui().*c.step);
        EXPECT_FALSE(window->uploadingLargeFileWindow()->isVisible());
        EXPECT_TRUE(ui().nextButton->isEnabled());
        EXPECT_EQ(ui().previousButton->isEnabled(), !c.connectionFails);
        EXPECT_EQ(ui().refreshButton->isVisibleTo(window.get()), c.connectionFails);
        EXPECT_TRUE(ui().cancelAmazonUploadButton->isEnabled()) << "the next run may cancel its upload";
    }
}

// Cancel stops the archive's transfer at the peer, and no error view follows the stopped
// request.
TEST_F(RoadsTest, LargeUploadPanelCancelAbortsTheArchiveUpload) {
    Peer::setFaults(R"([{"op":"put","action":"silent","times":1}])");
    newTicketWithAttachedFile(8 * 1000 * 1000);
    ASSERT_FALSE(HasFatalFailure());
    Peer::takeRequests();
    const qsizetype closedBefore = Peer::closed().size();
    ui().nextButton->click();
    QStringList seen;
    ASSERT_TRUE(waitFor(
        [&] {
            seen << Peer::takeRequests();
            return window->uploadingLargeFileWindow()->isVisible() &&
                   std::any_of(seen.begin(), seen.end(),
                               [](const QString& r) { return r.startsWith("put "); });
        },
        120000));
    EXPECT_FALSE(ui().nextButton->isEnabled());
    EXPECT_EQ(Peer::closed().size(), closedBefore);
    ui().cancelAmazonUploadButton->click();
    // Without the abort the peer would see the connection close only when the transfer times out,
    // and the error view would come with it.
    ASSERT_TRUE(waitFor([&] { return Peer::closed().size() > closedBefore; }, 120000));
    EXPECT_EQ(Peer::closed().mid(closedBefore), QStringList{"put -"});
    ASSERT_TRUE(eventLoopTurns(20));
    EXPECT_FALSE(window->uploadingLargeFileWindow()->isVisible());
    EXPECT_FALSE(ui().uploadingFileErrorView->isVisibleTo(window->uploadingLargeFileWindow()));
    EXPECT_TRUE(ui().uploadingUploadErrorStatusTextField->text().isEmpty());
    EXPECT_TRUE(ui().nextButton->isEnabled());
    EXPECT_TRUE(ui().previousButton->isEnabled());
    EXPECT_EQ(step(), ui().profilerView);
    EXPECT_FALSE(deskSaw("POST", "/api/v2/requests.json"));
    EXPECT_TRUE(Peer::takeRequests().isEmpty()) << "nothing was sent after the cancel";
}

TEST_F(RoadsTest, ReplyWithLogsSendsTheArchiveToObjectStorage) {
    openWithJournal();
    replyTo(QStringLiteral("3102"));
    randomFile(work.filePath(QStringLiteral("capture.bin")), 8 * 1000 * 1000);
    panel.choose({work.filePath(QStringLiteral("capture.bin"))});
    ui().addFilesButton->click();
    ui().attachFileReplyCheckBox->setChecked(true);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 180000));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Thank you!");
    EXPECT_TRUE(ui().thankYouTextView->text().startsWith(
        "Your ticket (#3102 - Audio out of sync) has been updated."));
    const auto comment = lastComment(3102);
    ASSERT_TRUE(comment);
    EXPECT_TRUE(comment->isPublic);
    const QString body = QString::fromStdString(comment->htmlBody);
    const QStringList links = hrefs(body);
    ASSERT_EQ(links.size(), 1) << body.toStdString();
    const QString key = keyOf(links[0]);
    EXPECT_TRUE(key.startsWith("logs/")) << key.toStdString();
    const auto object = Peer::object(key);
    ASSERT_TRUE(object);
    EXPECT_GT(object->size(), 7000000);
    EXPECT_TRUE(key.endsWith(QFileInfo(window->zippedSupportFolderPath()).fileName()));
    EXPECT_FALSE(QFileInfo::exists(window->zippedSupportFolderPath()));
}

TEST_F(RoadsTest, LargeUploadTicketTakesAFolderAndAFileAndNotesThem) {
    openWithJournal();
    replyTo(QStringLiteral("3103"));
    const QString folder = work.filePath(QStringLiteral("x'; rm -rf ~ #"));
    shelltest::writeFile(folder + QStringLiteral("/take.mov"), "take one");
    // A file where the folder's archive would be made beside it stays untouched.
    shelltest::writeFile(folder + QStringLiteral(".zip"), "the user's own zip");
    shelltest::writeFile(work.filePath(QStringLiteral("notes.txt")), "notes");
    panel.choose({folder, work.filePath(QStringLiteral("notes.txt"))});
    ui().addFilesButton->click();
    ASSERT_TRUE(ui().uploadFilesView->isVisibleTo(window.get()));
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 120000));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Thank you!") << ui().thankYouTextView->text().toStdString();
    // The note to the agents follows the confirmation.
    ASSERT_TRUE(waitFor([&] { return lastComment(3103) && !lastComment(3103)->isPublic; }));
    const auto ticket = desk.ticket(3103);
    const auto& note = ticket->comments.back();
    EXPECT_FALSE(note.isPublic);
    const QString body = QString::fromStdString(note.htmlBody);
    EXPECT_TRUE(body.startsWith("The user has uploaded following files:"));
    const QStringList links = hrefs(body);
    ASSERT_EQ(links.size(), 2) << body.toStdString();
    for (const QString& link : links) {
        const QString key = keyOf(link);
        EXPECT_TRUE(key.startsWith("files/")) << key.toStdString();
        EXPECT_TRUE(Peer::object(key)) << key.toStdString();
    }
    EXPECT_TRUE(keyOf(links[0]).endsWith("/x'; rm -rf ~ #.zip")) << keyOf(links[0]).toStdString();
    EXPECT_TRUE(body.contains("x&#39;; rm -rf ~ #.zip"));
    EXPECT_EQ(shelltest::readAll(folder + QStringLiteral(".zip")), "the user's own zip");
    for (const QString& zip : zipsBelow(qEnvironmentVariable("TMPDIR"))) {
        EXPECT_TRUE(zip.startsWith(work.path())) << "left behind: " << zip.toStdString();
    }
}

TEST_F(RoadsTest, AttachedFilesOverTheLimitSendNothing) {
    openWithJournal();
    replyTo(QStringLiteral("3103"));
    const QString huge = work.filePath(QStringLiteral("huge.bin"));
    QFile sparse(huge);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(107374182401));
    sparse.close();
    panel.choose({huge});
    ui().addFilesButton->click();
    const auto before = desk.ticket(3103)->comments.size();
    Peer::takeRequests();
    ui().nextButton->click();
    ASSERT_TRUE(waitFor(
        [&] { return ui().uploadLargeFileWarningView->isVisibleTo(window->uploadingLargeFileWindow()); }));
    // The warning is the end of the road: nothing was sent before it and nothing follows.
    EXPECT_EQ(desk.ticket(3103)->comments.size(), before);
    EXPECT_TRUE(Peer::takeRequests().isEmpty());
    ui().uploadLargeFileCancelButton->click();
    EXPECT_FALSE(window->uploadingLargeFileWindow()->isVisible());
    EXPECT_TRUE(ui().nextButton->isEnabled());
    EXPECT_TRUE(ui().previousButton->isEnabled());
}

TEST_F(RoadsTest, DroppedArchiveUploadResumesAndRefusedOneGoesOutWithTheNotice) {
    openWithJournal();
    replyTo(QStringLiteral("3102"));
    // Above one segment: the archive goes up in parts.
    randomFile(work.filePath(QStringLiteral("capture.bin")), 11 * 1000 * 1000);
    panel.choose({work.filePath(QStringLiteral("capture.bin"))});
    ui().addFilesButton->click();
    ui().attachFileReplyCheckBox->setChecked(true);
    // Qt sends a request again once when the connection closes before the answer: drop it twice.
    Peer::setFaults(R"([{"op":"part","part":1,"action":"drop","times":2}])");
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return !ui().uploadingUploadErrorStatusTextField->text().isEmpty(); }, 120000))
        << "requests: " << Peer::takeRequests().join(u',').toStdString();
    EXPECT_TRUE(ui().uploadingFileErrorView->isVisibleTo(window->uploadingLargeFileWindow()));
    EXPECT_EQ(ui().uploadingUploadErrorStatusTextField->text(), "Error: Could not upload logs");
    EXPECT_EQ(ui().uploadingFileErrorResumeButton->text(), "Resume");
    ui().uploadingFileErrorResumeButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 120000));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Thank you!");
    EXPECT_EQ(hrefs(QString::fromStdString(lastComment(3102)->htmlBody)).size(), 1);

    // A refused upload (403): the reply goes out saying so and the customer is told what to do.
    window->previousButtonPushed();
    ASSERT_EQ(step(), ui().updateTicketView);
    ui().replyDescriptionTextView->setPlainText(QStringLiteral("Again."));
    choose(ui().occuredReplyPopUpButton, 1);
    panel.choose({work.filePath(QStringLiteral("capture.bin"))});
    ui().addFilesButton->click();
    ui().attachFileReplyCheckBox->setChecked(true);
    Peer::setFaults(R"([{"op":"initiate","action":"status:403","times":1}])");
    ui().nextButton->click();
    ASSERT_TRUE(waitFor(
        [&] { return confirmed() && ui().thankYouTitleField->text() == "You're almost done!"; }, 120000));
    const QString body = QString::fromStdString(lastComment(3102)->htmlBody);
    EXPECT_TRUE(body.contains("The upload of the file(s) threw an error : ")) << body.toStdString();
    EXPECT_TRUE(ui().thankYouTextView->text().contains("https://maker.example/support/upload-files"));
}

TEST_F(RoadsTest, MissingAttachedFileOffersNextThenDone) {
    openWithJournal();
    replyTo(QStringLiteral("3103"));
    for (const char* name : {"a.txt", "b.txt"}) {
        shelltest::writeFile(work.filePath(QString::fromLatin1(name)), name);
    }
    panel.choose({work.filePath(QStringLiteral("a.txt")), work.filePath(QStringLiteral("b.txt"))});
    ui().addFilesButton->click();
    QFile::remove(work.filePath(QStringLiteral("a.txt")));
    ui().nextButton->click();
    ASSERT_TRUE(waitFor(
        [&] { return ui().uploadingFileErrorView->isVisibleTo(window->uploadingLargeFileWindow()); }));
    EXPECT_EQ(ui().uploadingUploadErrorStatusTextField->text(), "Error: Could not upload files");
    EXPECT_TRUE(ui().uploadingErrorTextField->text().endsWith("File not found : a.txt"));
    EXPECT_EQ(ui().uploadingFileErrorResumeButton->text(), "Next");
    ui().uploadingFileErrorResumeButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }, 60000));
    EXPECT_EQ(ui().thankYouTitleField->text(), "You're almost done!");
    ASSERT_TRUE(waitFor([&] { return lastComment(3103) && !lastComment(3103)->isPublic; }));
    const QString note = QString::fromStdString(lastComment(3103)->htmlBody);
    EXPECT_EQ(hrefs(note).size(), 1) << note.toStdString();
}

TEST_F(RoadsTest, RefusedOrSilentDeskEndsWithTheErrorStep) {
    openWithJournal();
    toNewTicketForm();
    ASSERT_FALSE(HasFatalFailure());
    fillNewTicketForm();
    ui().problemDescriptionTextView->setPlainText(QStringLiteral("<script>x</script>") +
                                                  QString(10000, u'y'));
    ui().attachFileCheckBox->setChecked(false);
    qrv::test::DeskFault busy;
    busy.status = 429;
    busy.body = "{\"error\":\"too many\"}";
    desk.setFault("POST", "/api/v2/requests.json", busy);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Error!");
    EXPECT_TRUE(ui().thankYouTextView->text().contains("We could not create your support ticket."));
    EXPECT_TRUE(ui().thankYouTextView->text().contains("<a href=\""));

    qrv::test::DeskFault silence;
    silence.silence = true;
    desk.setFault("POST", "/api/v2/requests.json", silence);
    window->zendeskController().setTransferTimeout(std::chrono::milliseconds(500));
    window->previousButtonPushed();
    ASSERT_EQ(step(), ui().profilerView);
    fillNewTicketForm();
    ui().attachFileCheckBox->setChecked(false);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return confirmed(); }));
    EXPECT_EQ(ui().thankYouTitleField->text(), "Error!");
    EXPECT_TRUE(ui().thankYouTextView->text().contains("Error Code:0"));
}

TEST_F(RoadsTest, DeskAnsweringNonJsonLeavesOnlyCollectLogs) {
    qrv::test::DeskFault garbage;
    garbage.status = 200;
    garbage.body = "<html>not json</html>";
    garbage.contentType = "text/html";
    desk.setFault("GET", "/api/v2/users/search.json", garbage);
    openWithJournal();
    continueWithEmail(ui().contactTypeNewTicketRow,
                      QString::fromLatin1(qrv::test::FakeSupportDesk::colleagueEmail));
    ASSERT_TRUE(waitFor(
        [&] { return ui().refreshButton->isVisibleTo(window.get()) || step() != ui().contactTypeView; }));
    EXPECT_EQ(step(), ui().contactTypeView);
    EXPECT_TRUE(ui().contactTypeCollectLogsRow->isChecked());
    EXPECT_FALSE(ui().contactTypeNewTicketRow->isEnabled());
}

} // namespace
