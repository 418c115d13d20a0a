// The support-desk client's field options, uploads, new requests and replies against the fake desk.
#include "SupportDeskTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace desktest {
namespace {

using FieldOptions = DeskTest;
using LargeUpload = DeskTest;
using Upload = DeskTest;
using CreateRequest = DeskTest;
using UpdateRequest = DeskTest;

// A fault with no status and its fifth field set; every test here treats it as a failure, and the
// failure texts report it as code 0 with no response.
const DeskFault kCut{std::nullopt, "", "application/json", {}, true};
// The same with the sixth field set instead; it too ends in failure with code 0, and it refuses
// the large-upload permission.
const DeskFault kSilent{std::nullopt, "", "application/json", {}, false, true};

// The options are stored under the full key passed in, prefix included, and the delegate line
// names that key and the option count.
TEST_P(FieldOptions, StoredUnderTheKeyAsked) {
    controller->getTicketFieldsInfoWithID(QStringLiteral("tf_246855"));
    ASSERT_TRUE(delegate.waitFor("ticketFieldsInfoRetrievedWithFieldUniqueID"));
    EXPECT_EQ(delegate.lines(),
              QStringList{"ticketFieldsInfoRetrievedWithFieldUniqueID tf_246855 options=2"});
    // The desk takes the field's number in the path.
    ASSERT_EQ(requestsTo("/api/v2/ticket_fields/246855.json").size(), 1u);
    // Field lookups go out signed in as the support account, not as the customer.
    EXPECT_TRUE(signedInAs(desk.requests().at(0), FakeSupportDesk::supportEmail));
    const auto options = controller->ticketFieldsInfoDict().value("tf_246855");
    ASSERT_EQ(options.size(), 2);
    // Each option keeps the desk's name and value; this is the fake field's first option.
    EXPECT_EQ(options[0].value("name"), "Sendaro");
    EXPECT_EQ(options[0].value("value"), "sendaro");
}

// A 404, a 500, a non-JSON 200 and a cut connection each give exactly one connection-failure line
// and nothing else.
TEST_P(FieldOptions, FailuresAndFieldsWithoutId) {
    const FaultCase cases[] = {
        {"unknown", DeskFault{404, R"({"error":"RecordNotFound"})"}, "zendeskConnectionDidFail"},
        {"500", DeskFault{500, "{}"}, "zendeskConnectionDidFail"},
        {"not JSON", DeskFault{200, "oops", "text/plain"}, "zendeskConnectionDidFail"},
        {"cut", kCut, "zendeskConnectionDidFail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.clear();
        // The trailing star matches any field number, so the fault also covers tf_1.
        desk.setFault("GET", "/api/v2/ticket_fields/*", c.fault);
        controller->getTicketFieldsInfoWithID(QStringLiteral("tf_1"));
        ASSERT_TRUE(delegate.waitFor(c.line));
        EXPECT_EQ(delegate.lines(), QStringList{c.line});
    }
    // A field without an id is stored nowhere and reported to no one.
    delegate.clear();
    desk.setFault("GET", "/api/v2/ticket_fields/*",
                  DeskFault{200, R"({"ticket_field":{"custom_field_options":[]}})"});
    controller->getTicketFieldsInfoWithID(QStringLiteral("tf_1"));
    // There is no line to wait for here, so settle lets pending events run before checking that
    // nothing happened.
    settle();
    EXPECT_TRUE(delegate.lines().isEmpty());
    EXPECT_TRUE(controller->ticketFieldsInfoDict().isEmpty());
}

// Permission comes from the ticket's tags: 3103 answers YES, while 3101, the unknown 9999, a 500
// whose body carries the tag, and a silent desk all answer NO, so a tag in an error body is never
// used and the panel is told in every case.
TEST_P(LargeUpload, PermissionFromTheTicketTags) {
    const struct {
        std::optional<DeskFault> fault;
        const char* ticket;
        const char* line;
    } cases[] = {
        {std::nullopt, "3103", "showUpdateTicketPanel YES"},
        {std::nullopt, "3101", "showUpdateTicketPanel NO"},
        {std::nullopt, "9999", "showUpdateTicketPanel NO"},
        {DeskFault{500, R"({"ticket":{"tags":["allowlargefileupload"]}})"}, "3103",
         "showUpdateTicketPanel NO"},
        {kSilent, "3103", "showUpdateTicketPanel NO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        delegate.clear();
        desk.clearFaults();
        if (c.fault) {
            desk.setFault("GET", "/api/v2/tickets/*", *c.fault);
        }
        controller->getTicketAllowLargeFileUpload(QString::fromLatin1(c.ticket));
        ASSERT_TRUE(delegate.waitFor("showUpdateTicketPanel"));
        EXPECT_EQ(delegate.lines(), QStringList{c.line});
    }
    desk.clearRequests();
    // Without a ticket id no request is made; settle gives any request time to show up before the
    // check.
    controller->getTicketAllowLargeFileUpload(std::nullopt);
    settle();
    EXPECT_TRUE(desk.requests().empty());
}

// The name holds &, space, +, # and =, which must be percent-encoded in the query as %26, %20,
// %2B, %23 and %3D, yet be stored by the desk as written.
TEST_P(Upload, FileNameAndBytesReachTheDeskIntact) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l&g s+#=.zip"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // char(i * 7) walks all 256 byte values in every run of 256, since 7 is odd, so any text
    // conversion, or a cut at a zero byte, would change the body.
    for (int i = 0; i < 70000; ++i) {
        bytes.append(char(i * 7));
    }
    file.write(bytes);
    file.close();

    controller->uploadFilesAtPath(path);
    ASSERT_TRUE(delegate.waitFor("filesUploadedWithToken"));
    const auto uploads = desk.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The delegate reports exactly the token the desk issued for this upload.
    EXPECT_EQ(delegate.lines(),
              QStringList{"filesUploadedWithToken " + QString::fromStdString(uploads[0].token)});
    EXPECT_EQ(uploads[0].fileName, "l&g s+#=.zip");
    const auto posts = requestsTo("/api/v2/uploads.json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].rawQuery, "filename=l%26g%20s%2B%23%3D.zip");
    // Sent as raw binary with the exact length, and signed in as the support account rather than
    // as the customer.
    EXPECT_EQ(posts[0].header("Content-Type"), "application/binary");
    EXPECT_EQ(posts[0].header("Content-Length"), "70000");
    EXPECT_TRUE(posts[0].body == bytes.toStdString());
    EXPECT_TRUE(signedInAs(posts[0], FakeSupportDesk::supportEmail));
}

// What is no regular file is refused once and sends nothing (a link counts as its target): a
// FIFO or a device is never opened to wait or read without end, and a kernel file that says 0
// bytes and still reads is not sent as an empty one.
TEST_P(Upload, WhatIsNoRegularFileSendsNothing) {
    // The cases cover a directory, a missing file, a FIFO, a character device, a proc file and a
    // link to nothing; each log line ends with the file name and the system's reason in brackets.
    QTemporaryDir dir;
    const LogFile log;
    ASSERT_TRUE(QDir(dir.path()).mkdir("logs.zip"));
    const QString fifo = dir.filePath("fifo.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link points to a path that never exists, so following it fails like a missing file.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling.zip")));
    const std::pair<QString, const char*> cases[] = {
        {dir.filePath("logs.zip"), "logs.zip (Is a directory)"},
        {dir.filePath("missing.zip"), "missing.zip (No such file or directory)"},
        {fifo, "fifo.zip (Invalid argument)"},
        {"/dev/zero", "zero (Invalid argument)"},
        {"/proc/cpuinfo", "cpuinfo (Invalid argument)"},
        {dir.filePath("dangling.zip"), "dangling.zip (No such file or directory)"},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(path.toStdString());
        delegate.clear();
        controller->uploadFilesAtPath(path);
        ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
        // Settling after the failure line shows the path is refused only once, with no second
        // report.
        settle();
        EXPECT_EQ(delegate.lines(), QStringList{"zendeskConnectionDidFail"});
        EXPECT_TRUE(log.text().contains(QStringLiteral("Cannot read the file to upload: ") + line));
    }
    // No case reached the desk at all.
    EXPECT_TRUE(desk.requests().empty());
    EXPECT_TRUE(desk.uploads().empty());
}

// A 413, a 500 carrying a token, a cut connection and a silent desk each fail; the token in the
// 500 body is not reported.
TEST_P(Upload, FailuresAreReported) {
    QTemporaryDir dir;
    QFile file(dir.filePath("a.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip");
    file.close();
    for (const auto& fault : {DeskFault{413, "{}"}, DeskFault{500, R"({"token":"t"})"}, kCut, kSilent}) {
        delegate.clear();
        desk.setFault("POST", "/api/v2/uploads.json", fault);
        controller->uploadFilesAtPath(file.fileName());
        ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
        EXPECT_EQ(delegate.lines(), QStringList{"zendeskConnectionDidFail"});
    }
}

// A cancelled upload tells the delegate nothing: while the desk still holds it (the request is
// aborted: the late answer finds it gone), and once its answer is in and the delegate call made
// from it waits in the queue, be that call a token or a failure. The next upload is not
// cancelled.
TEST_P(Upload, CancelledUploadReachesNoOne) {
    QTemporaryDir dir;
    QFile file(dir.filePath("a.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip");
    file.close();
    // Counting every finished reply of the controller's network manager tells when an upload is
    // over, even though the delegate stays silent.
    auto* network = controller->findChild<QNetworkAccessManager*>();
    int ended = 0;
    QObject watcher;
    QObject::connect(network, &QNetworkAccessManager::finished, &watcher, [&ended] { ++ended; });

    // hold keeps the upload unanswered at the desk until releaseHeld, so the cancel lands while
    // the request is in flight.
    DeskFault hold;
    hold.hold = true;
    desk.setFault("POST", "/api/v2/uploads.json", hold);
    controller->uploadFilesAtPath(file.fileName());
    // Cancelling only once the desk has the request makes this the first of the two states
    // described above.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !requestsTo("/api/v2/uploads.json").empty(); }, 15000));
    controller->setCancelZendeskTicketUpload(true);
    EXPECT_TRUE(controller->cancelZendeskTicketUpload());
    desk.clearFaults();
    desk.releaseHeld();
    ASSERT_TRUE(desk.waitForReleasedAnswers(1));
    // One finished reply means the aborted request is over; settle then lets any queued call run
    // before silence is checked.
    ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended == 1; }, 15000));
    settle();
    EXPECT_TRUE(delegate.lines().isEmpty()) << delegate.lines().join(u',').toStdString();

    const struct {
        const char* name;
        std::optional<DeskFault> fault;
    } queued[] = {
        {"token", std::nullopt},
        {"refused", DeskFault{500, "{}"}},
    };
    for (const auto& c : queued) {
        SCOPED_TRACE(c.name);
        delegate.clear();
        desk.clearFaults();
        if (c.fault) {
            desk.setFault("POST", "/api/v2/uploads.json", *c.fault);
        }
        // before marks how many replies had finished, so the wait below is for this upload's
        // reply.
        const int before = ended;
        controller->uploadFilesAtPath(file.fileName());
        // Starting an upload clears the earlier cancel, so the flag must be set again from within
        // the finished handler.
        EXPECT_FALSE(controller->cancelZendeskTicketUpload());
        QNetworkReply* upload = nullptr;
        // The upload's reply is the running child of the manager whose path is the uploads path.
        for (auto* reply : network->findChildren<QNetworkReply*>()) {
            if (reply->isRunning() && reply->url().path() == "/api/v2/uploads.json") {
                upload = reply;
            }
        }
        ASSERT_TRUE(upload);
        // Connected after the controller's own handler: this runs once that handler has read the
        // answer and queued its delegate call, and before the call is delivered.
        bool delivered = true;
        QObject::connect(upload, &QNetworkReply::finished, &watcher, [this, &delivered] {
            delivered = !delegate.lines().isEmpty();
            controller->setCancelZendeskTicketUpload(true);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended == before + 1; }, 15000));
        settle();
        // false means the delegate call was still queued when cancel was set, and the empty lines
        // that follow show it was then dropped.
        EXPECT_FALSE(delivered);
        EXPECT_TRUE(delegate.lines().isEmpty()) << delegate.lines().join(u',').toStdString();
    }

    // A fresh upload after all those cancels must run normally and report the last token the desk
    // issued.
    delegate.clear();
    desk.clearFaults();
    controller->uploadFilesAtPath(file.fileName());
    ASSERT_TRUE(delegate.waitFor("filesUploadedWithToken"));
    const auto uploads = desk.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(delegate.lines(),
              QStringList{"filesUploadedWithToken " + QString::fromStdString(uploads[2].token)});
}

TEST_P(CreateRequest, BodyCarriesTheFieldsInOrder) {
    // Both option lists are loaded first, so the mapped values below come from them.
    controller->getTicketFieldsInfoWithID(QStringLiteral("tf_246855"));
    ASSERT_TRUE(delegate.waitFor("ticketFieldsInfoRetrievedWithFieldUniqueID tf_246855"));
    controller->getTicketFieldsInfoWithID(QStringLiteral("tf_263331"));
    ASSERT_TRUE(delegate.waitFor("ticketFieldsInfoRetrievedWithFieldUniqueID tf_263331"));
    controller->setZendeskFieldTagForDeviceModelName(QStringLiteral("Studio Box 2"));
    desk.clearRequests();
    delegate.clear();

    // The description exercises the text rules: double quotes become single, the newline becomes
    // <br>, the tab a space and the backslash a bar, giving Line 'one'<br> two |x.
    controller->createZendeskTicketWithUploadToken(
        QStringLiteral("tok1"), QStringLiteral("Alex"), QStringLiteral("a+b@example.com"),
        QStringLiteral("It stops"), QStringLiteral("Line \"one\"\n\ttwo \\x"), QString(), std::nullopt,
        QStringLiteral("end_user"));
    ASSERT_TRUE(delegate.waitFor("zendeskTicketSentSuccessFullyWithTicketUniqueID"));
    EXPECT_EQ(delegate.lines(), QStringList{"zendeskTicketSentSuccessFullyWithTicketUniqueID 4001"});
    const auto posts = requestsTo("/api/v2/requests.json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(signedInAs(posts[0], "a+b@example.com"));
    const QJsonObject request = bodyOf(posts[0])["request"].toObject();
    EXPECT_EQ(request["subject"], "It stops");
    // No too-large flag was set, so tags is empty.
    EXPECT_EQ(request["tags"], QJsonArray());
    EXPECT_EQ(request["comment"].toObject(),
              QJsonObject({{"html_body", "Line 'one'<br> two |x"}, {"uploads", QJsonArray{"tok1"}}}));
    // The fields keep this fixed order; the device model name is lowercased with its spaces turned
    // into underscores, and the two empty company arguments both become -.
    const QJsonArray expected{
        QJsonObject{{"id", "tf_246855"}, {"value", "sendaro"}},
        QJsonObject{{"id", "tf_263331"}, {"value", "studio_box_2"}},
        QJsonObject{{"id", "246871"}, {"value", "unknown_video_device"}},
        QJsonObject{{"id", "263141"}, {"value", "end_user"}},
        QJsonObject{{"id", "20566173"}, {"value", "unknow_saleschannel"}},
        QJsonObject{{"id", "265394"}, {"value", "-"}},
        QJsonObject{{"id", "465067"}, {"value", "-"}},
        QJsonObject{{"id", "tf_254783"}, {"value", "osx_12.6"}},
        QJsonObject{{"id", "tf_246856"}, {"value", "3.2.1"}},
    };
    EXPECT_EQ(request["custom_fields"], expected);
    // The requester's name is not sent in the request body.
    EXPECT_FALSE(request.contains("name"));
    // The upload's token is attached to the new request's first comment.
    EXPECT_EQ(desk.ticket(4001)->comments.at(0).uploadTokens, std::vector<std::string>{"tok1"});
}

// The too-large flag adds the logstoolarge tag; with no token the comment has no uploads key, and
// with no option lists loaded the first two fields fall back to their unknown values.
TEST_P(CreateRequest, TooLargeLogsAreTaggedAndCompaniesKept) {
    controller->setIsSupportFolderTooLarge(true);
    controller->createZendeskTicketWithUploadToken(
        std::nullopt, {}, QStringLiteral("a+b@example.com"), QStringLiteral("T"), QStringLiteral("D"),
        QStringLiteral("Acme"), QStringLiteral("Client Co"), QStringLiteral("reseller"));
    ASSERT_TRUE(delegate.waitFor("zendeskTicketSentSuccessFullyWithTicketUniqueID"));
    const QJsonObject request = bodyOf(requestsTo("/api/v2/requests.json").at(0))["request"].toObject();
    EXPECT_EQ(request["tags"], QJsonArray{"logstoolarge"});
    EXPECT_FALSE(request["comment"].toObject().contains("uploads"));
    const QJsonArray fields = request["custom_fields"].toArray();
    EXPECT_EQ(fields[0].toObject()["value"], "unknown_application");
    EXPECT_EQ(fields[1].toObject()["value"], "unknown_device");
    // The seventh argument lands in field 5 and the sixth in field 6, the reverse of their order
    // in the call.
    EXPECT_EQ(fields[5].toObject()["value"], "Client Co");
    EXPECT_EQ(fields[6].toObject()["value"], "Acme");
}

// Two texts here: the 4xx answers tell the user to retry or create the ticket by hand at the
// desk's address, and the other cases tell the user to retry later or send the logs by email.
TEST_P(CreateRequest, FailureTexts) {
    // The desk's address followed by a period, ending the first text.
    const QString address = QStringLiteral("http://127.0.0.1:%1.").arg(desk.port());
    const QString again = "\n\nPlease try again or manually create a ticket on our support desk.\n" + address;
    const QString later =
        "\n\nPlease try again later or choose \"Collect Logs\" and send us the logs by email.";
    const QString head = "creationTicketFailedErrorDescription We could not create your support ticket.\n\n";
    const struct {
        std::optional<DeskFault> fault;
        const char* title;
        QString line;
    } cases[] = {
        // No subject: the desk itself refuses the request.
        {std::nullopt, "", head + "HTTP Error Code: 422 client error" + again},
        {DeskFault{500, R"({"request":{"id":5}})"}, "T",
         head + "Error Code:500 internal server error" + later},
        {DeskFault{200, "<html/>", "text/html"}, "T", head + "Error Code:200 no error" + later},
        {kCut, "T", head + "Error Code:0 no response" + later},
        {kSilent, "T", head + "Error Code:0 no response" + later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        delegate.clear();
        desk.clearFaults();
        if (c.fault) {
            desk.setFault("POST", "/api/v2/requests.json", *c.fault);
        }
        controller->createZendeskTicketWithUploadToken(std::nullopt, {}, QStringLiteral("a+b@example.com"),
                                                       QString::fromLatin1(c.title), QStringLiteral("D"), {},
                                                       {}, QStringLiteral("end_user"));
        ASSERT_TRUE(delegate.waitFor("creationTicketFailedErrorDescription"));
        EXPECT_EQ(delegate.lines(), QStringList{c.line});
    }
}

// An internal note goes by PUT to the tickets path with public false; success, a 500 and a cut
// connection all leave the delegate silent.
TEST_P(UpdateRequest, InternalNoteNeverCallsTheDelegate) {
    for (const auto& fault :
         std::vector<std::optional<DeskFault>>{std::nullopt, DeskFault{500, "{}"}, kCut}) {
        desk.clearFaults();
        if (fault) {
            desk.setFault("PUT", "/api/v2/tickets/3101.json", *fault);
        }
        controller->updateZendeskTicketWithUploadToken(QStringLiteral("tok9"), QStringLiteral("3101"),
                                                       QStringLiteral("Logs \"here\""),
                                                       QStringLiteral("a+b@example.com"), true);
        settle();
        EXPECT_TRUE(delegate.lines().isEmpty());
    }
    const auto puts = requestsTo("/api/v2/tickets/3101.json");
    // One PUT per loop run; the first, which succeeded, is signed in as the customer.
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_TRUE(signedInAs(puts[0], "a+b@example.com"));
    EXPECT_EQ(
        bodyOf(puts[0]),
        QJsonObject({{"ticket", QJsonObject{{"comment", QJsonObject{{"html_body", "Logs 'here'"},
                                                                    {"public", false},
                                                                    {"uploads", QJsonArray{"tok9"}}}}}}}));
    // The desk keeps the note private and attaches the upload token to it.
    const auto comment = desk.ticket(3101)->comments.at(0);
    EXPECT_FALSE(comment.isPublic);
    EXPECT_EQ(comment.uploadTokens, std::vector<std::string>{"tok9"});
}

// A public reply goes to the requests path instead; with no token the comment has only html_body,
// and the delegate gets the ticket id back.
TEST_P(UpdateRequest, PublicReplyGivesTheId) {
    controller->updateZendeskTicketWithUploadToken(std::nullopt, QStringLiteral("3101"),
                                                   QStringLiteral("Thanks"),
                                                   QStringLiteral("a+b@example.com"), false);
    ASSERT_TRUE(delegate.waitFor("zendeskTicketUpdatedSuccessFullyWithTicketUniqueID"));
    EXPECT_EQ(delegate.lines(), QStringList{"zendeskTicketUpdatedSuccessFullyWithTicketUniqueID 3101"});
    const auto puts = requestsTo("/api/v2/requests/3101.json");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(bodyOf(puts[0]),
              QJsonObject({{"request", QJsonObject{{"comment", QJsonObject{{"html_body", "Thanks"}}}}}}));
    EXPECT_TRUE(desk.ticket(3101)->comments.at(0).isPublic);
}

// The unknown ticket 9999 gets a 404 from the desk and the retry-or-create text; a 503 and no
// answer get the try-later text.
TEST_P(UpdateRequest, FailureTexts) {
    const QString head = "updateTicketFailedErrorDescription We could not update your support ticket.\n\n";
    const QString again =
        QStringLiteral("\n\nPlease try again or manually create a ticket on our support desk.\n"
                       "http://127.0.0.1:%1.")
            .arg(desk.port());
    const QString later =
        "\n\nPlease try again later or choose \"Collect Logs\" and send us the logs by email.";
    const struct {
        std::optional<DeskFault> fault;
        const char* ticket;
        QString line;
    } cases[] = {
        {std::nullopt, "9999", head + "Error Code: 404 not found" + again},
        {DeskFault{503, "{}"}, "3101", head + "Error Code:503 service unavailable" + later},
        {kSilent, "3101", head + "Error Code:0 no response" + later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        delegate.clear();
        desk.clearFaults();
        if (c.fault) {
            desk.setFault("PUT", "/api/v2/requests/*", *c.fault);
        }
        controller->updateZendeskTicketWithUploadToken(std::nullopt, QString::fromLatin1(c.ticket),
                                                       QStringLiteral("R"), QStringLiteral("a+b@example.com"),
                                                       false);
        ASSERT_TRUE(delegate.waitFor("updateTicketFailedErrorDescription"));
        EXPECT_EQ(delegate.lines(), QStringList{c.line});
    }
}

// After an unanswered update, the log names the path but holds neither the desk token nor the word
// Basic from the authorization header.
TEST_P(UpdateRequest, NoSecretReachesTheLog) {
    const LogFile log;
    desk.setFault("PUT", "/api/v2/requests/*", kSilent);
    controller->updateZendeskTicketWithUploadToken(std::nullopt, QStringLiteral("3101"), QStringLiteral("R"),
                                                   QStringLiteral("a+b@example.com"), false);
    ASSERT_TRUE(delegate.waitFor("updateTicketFailedErrorDescription"));
    const QString text = log.text();
    EXPECT_TRUE(text.contains("No answer from /api/v2/requests/3101.json"));
    EXPECT_FALSE(text.contains(QString::fromStdString(desk.token())));
    EXPECT_FALSE(text.contains("Basic"));
}

// Each suite runs once per desk shape.
INSTANTIATE_TEST_SUITE_P(Shapes, FieldOptions, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, LargeUpload, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, Upload, testing::Values(DeskShape::documented, DeskShape::part), shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, CreateRequest, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, UpdateRequest, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);

} // namespace
} // namespace desktest
