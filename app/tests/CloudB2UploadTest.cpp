// The upload task against the fake B2 service: both roads end to end, retries on fresh
// addresses, cancelling, and the answers and files it must not trust.
#include "CloudUploadTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

using cloudtest::P;
using qrv::test::B2Script;
using qrv::test::FakeB2;

QJsonObject bodyOf(const qrv::test::B2LogEntry& entry) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(entry.request.body)).object();
}

class CloudB2 : public testing::Test {
protected:
    void SetUp() override { fake.setRecommendedPartSize(P); }

    std::shared_ptr<QRVBackblazeUploadTask> task(int maxPartsInFlight = 4) {
        B2Settings settings = cloudtest::settingsFor(fake, transferTimeout);
        settings.maxPartsInFlight = maxPartsInFlight;
        return cloudtest::newTask(settings);
    }

    std::shared_ptr<cloudtest::Run> upload(qint64 size, const QString& name = QStringLiteral("archive.zip"),
                                           int maxPartsInFlight = 4) {
        path = cloudtest::makeFile(dir, name, size);
        return cloudtest::upload(task(maxPartsInFlight), path, static_cast<quint64>(size));
    }

    // The requests after the last one of `call`, leaving out those of `besides`.
    std::size_t requestsAfterLast(const std::string& call, const std::string& besides = {}) const {
        const auto log = fake.log();
        std::size_t after = 0;
        for (const auto& entry : log) {
            after = entry.call == call ? 0 : after + (entry.call == besides ? 0 : 1);
        }
        return after;
    }

    FakeB2 fake;
    QTemporaryDir dir;
    QString path;
    // A case whose service stays silent sets cloudtest::silenceTimeout.
    std::chrono::milliseconds transferTimeout = cloudtest::transferTimeout;
};

void expectEndedWith(const cloudtest::Run& run, int status, const QString& text) {
    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(run.lastStatus(), status);
    EXPECT_EQ(run.lastText(), text);
}

TEST_F(CloudB2, FileOfOnePartSizeGoesUpInOneRequestWithItsHeaders) {
    const auto run = upload(P);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    EXPECT_TRUE(run->success);
    const auto uploads = fake.calls("b2_upload_file");
    ASSERT_EQ(uploads.size(), 1U);
    const auto& request = uploads[0].request;
    const QByteArray bytes = cloudtest::contents(path);
    EXPECT_EQ(request.header("X-Bz-File-Name"), "archive.zip");
    EXPECT_EQ(request.header("Content-Type"), "b2/x-auto");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(P));
    EXPECT_EQ(request.header("X-Bz-Content-Sha1"), cloudtest::sha1Hex(bytes));
    EXPECT_FALSE(request.header("Transfer-Encoding").has_value());
    const auto handedOut = fake.calls("b2_get_upload_url");
    ASSERT_EQ(handedOut.size(), 1U);
    EXPECT_TRUE(request.header("Authorization").value_or("").rfind("fake-secret-upload-", 0) == 0);
    EXPECT_TRUE(fake.calls("b2_start_large_file").empty());
    EXPECT_TRUE(fake.storedFile("archive.zip") == bytes.toStdString());
    ASSERT_FALSE(run->progress.empty());
    EXPECT_EQ(run->progress.back(), 1.0F);
}

struct LargeCase {
    qint64 size;
    std::size_t parts;
};

class CloudB2Large : public CloudB2, public testing::WithParamInterface<LargeCase> {};

TEST_P(CloudB2Large, FileGoesUpInNumberedPartsJoinedInOrder) {
    const auto c = GetParam();
    const auto run = upload(c.size);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    const QByteArray bytes = cloudtest::contents(path);
    EXPECT_TRUE(fake.storedFile("archive.zip") == bytes.toStdString());

    const auto parts = fake.calls("b2_upload_part");
    ASSERT_EQ(parts.size(), c.parts);
    std::vector<std::string> digests(c.parts);
    for (const auto& part : parts) {
        ASSERT_GE(part.partNumber, 1);
        ASSERT_LE(part.partNumber, static_cast<int>(c.parts));
        digests[static_cast<std::size_t>(part.partNumber - 1)] = part.bodySha1;
    }
    const auto finish = fake.calls("b2_finish_large_file");
    ASSERT_EQ(finish.size(), 1U);
    const QJsonArray listed = bodyOf(finish[0]).value("partSha1Array").toArray();
    ASSERT_EQ(static_cast<std::size_t>(listed.size()), c.parts);
    for (std::size_t i = 0; i < c.parts; ++i) {
        EXPECT_EQ(listed[static_cast<qsizetype>(i)].toString().toStdString(), digests[i]);
    }
    EXPECT_LE(fake.maxPartsInFlight(), 4);
    ASSERT_FALSE(run->progress.empty());
    EXPECT_EQ(run->progress.back(), 1.0F);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CloudB2Large, testing::Values(LargeCase{P + 1, 2}, LargeCase{3 * P, 3}));

TEST_F(CloudB2, PartsInFlightStayWithinTheLimit) {
    const auto run = upload(3 * P, QStringLiteral("archive.zip"), 2);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    EXPECT_LE(fake.maxPartsInFlight(), 2);
}

TEST_F(CloudB2, NameIsPercentEncodedAloneAndPlainInTheLargeFilesJSON) {
    const QString name = QStringLiteral("a b,c é.zip");
    path = cloudtest::makeFile(dir, name, 10);
    const auto single = task();
    cloudtest::upload(single, path, 10);
    // The fake's server hands header values over decoded: the task's own request shows the text sent.
    EXPECT_EQ(single->encodedFilename(), QStringLiteral("a%20b%2Cc%20%C3%A9.zip"));
    EXPECT_EQ(single->uploadURLRequestWithFileSize(10, {}).request.rawHeader("X-Bz-File-Name"),
              QByteArray("a%20b%2Cc%20%C3%A9.zip"));
    EXPECT_TRUE(fake.storedFile(name.toStdString()).has_value());

    upload(P + 1, name);
    const auto start = fake.calls("b2_start_large_file");
    ASSERT_EQ(start.size(), 1U);
    EXPECT_EQ(bodyOf(start[0]).value("fileName").toString(), name);
}

TEST_F(CloudB2, PartRefusedThreeTimesSucceedsOnItsFourthFreshAddress) {
    qrv::test::LogCapture log;
    fake.scriptPart(2, {B2Script::refused(503), B2Script::refused(503), B2Script::refused(503)});
    const auto run = upload(2 * P);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    std::set<std::string> addresses;
    int attempts = 0;
    for (const auto& part : fake.calls("b2_upload_part")) {
        if (part.partNumber == 2) {
            ++attempts;
            addresses.insert(part.request.path);
        }
    }
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(addresses.size(), 4U);
    EXPECT_EQ(fake.calls("b2_get_upload_part_url").size(), 5U);
    EXPECT_EQ(log.matching("BackBlazeUploadTask: Error: Retrying upload for part 1, attempt 3").size(), 1U);
}

TEST_F(CloudB2, PartRefusedFourTimesFailsTheUploadWithTheStatus) {
    fake.scriptPart(
        1, {B2Script::refused(503), B2Script::refused(503), B2Script::refused(503), B2Script::refused(503)});
    const auto run = upload(2 * P);
    expectEndedWith(*run, 3, QStringLiteral("Error ! Some parts failed."));
    EXPECT_FALSE(run->success);
    ASSERT_TRUE(run->error.has_value());
    EXPECT_EQ(run->error->domain, "com.quorvel.upload");
    EXPECT_EQ(run->error->code, 503);
    EXPECT_TRUE(fake.calls("b2_finish_large_file").empty());
}

struct PartFault {
    const char* name;
    B2Script script;
};

class CloudB2PartFault : public CloudB2, public testing::WithParamInterface<PartFault> {};

TEST_P(CloudB2PartFault, PartIsSentAgainToAFreshAddress) {
    // Qt sends a request once more by itself when its connection closes before any answer;
    // two drops get past that.
    fake.scriptPart(1, {GetParam().script, GetParam().script});
    if (std::string(GetParam().name) == "silent") {
        transferTimeout = cloudtest::silenceTimeout;
    }
    const auto run = upload(2 * P);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    std::vector<std::string> addresses;
    for (const auto& part : fake.calls("b2_upload_part")) {
        if (part.partNumber == 1) {
            addresses.push_back(part.request.path);
        }
    }
    ASSERT_GE(addresses.size(), 2U);
    EXPECT_NE(addresses.front(), addresses.back());
    EXPECT_GE(std::set<std::string>(addresses.begin(), addresses.end()).size(), 2U);
    EXPECT_TRUE(fake.storedFile("archive.zip") == cloudtest::contents(path).toStdString());
}

B2Script silent() {
    return B2Script::silence();
}

INSTANTIATE_TEST_SUITE_P(Faults, CloudB2PartFault,
                         testing::Values(PartFault{"expired", B2Script::refused(401, "expired_auth_token")},
                                         PartFault{"timeout408", B2Script::refused(408)},
                                         PartFault{"busy429", B2Script::refused(429)},
                                         PartFault{"internal500", B2Script::refused(500)},
                                         PartFault{"silent", silent()},
                                         PartFault{"dropped", B2Script::dropped()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudB2, SilentPartsRunOutOfRetriesWithOneCompletion) {
    fake.script("b2_upload_part", {silent(), silent(), silent(), silent()});
    transferTimeout = cloudtest::silenceTimeout;
    const auto run = upload(P + 1, QStringLiteral("archive.zip"), 1);
    expectEndedWith(*run, 3, QStringLiteral("Error ! Some parts failed."));
    ASSERT_TRUE(run->error.has_value());
    EXPECT_EQ(run->error->description, "The request timed out.");
}

struct CancelCase {
    const char* name;
    qint64 size;
    const char* call;
    std::size_t cancelRequests;
};

class CloudB2Cancel : public CloudB2, public testing::WithParamInterface<CancelCase> {};

TEST_P(CloudB2Cancel, CancelWhileTheServiceIsSilentEndsAtOnce) {
    const auto c = GetParam();
    path = cloudtest::makeFile(dir, QStringLiteral("archive.zip"), c.size);
    // A time-out longer than the wait below: only the cancel can end this upload in time.
    B2Settings settings = cloudtest::settingsFor(fake);
    settings.transferTimeout = std::chrono::minutes(2);
    const auto t = cloudtest::newTask(settings);
    fake.script(c.call, {silent(), silent(), silent(), silent()});
    const auto run = cloudtest::start(t, path, static_cast<quint64>(c.size));
    ASSERT_TRUE(cloudtest::waitUntil([&] { return !fake.calls(c.call).empty(); }, cloudtest::waitLimitMs));
    fake.setSilent(true);
    t->setShouldCancel(true);
    ASSERT_TRUE(cloudtest::waitUntil([&] { return run->ended(); }, cloudtest::waitLimitMs));
    // Past the retry delay: nothing may follow the cancel.
    cloudtest::pause(QRVBackblazeUploadTask::retryDelayMs + 500);
    expectEndedWith(*run, 3, QStringLiteral("Cancelled"));
    EXPECT_FALSE(run->success);
    EXPECT_FALSE(run->error.has_value());
    EXPECT_EQ(fake.calls("b2_cancel_large_file").size(), c.cancelRequests);
    // A transfer already on the wire may reach the service after the cancel, on its own
    // connection; nothing else may follow it, and no part is sent twice.
    if (c.cancelRequests > 0) {
        EXPECT_EQ(requestsAfterLast("b2_cancel_large_file", c.call), 0U);
    }
    std::set<int> parts;
    for (const auto& transfer : fake.calls(c.call)) {
        EXPECT_TRUE(parts.insert(transfer.partNumber).second)
            << "part " << transfer.partNumber << " sent again";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CloudB2Cancel,
                         testing::Values(CancelCase{"single", P, "b2_upload_file", 0},
                                         CancelCase{"large", 3 * P, "b2_upload_part", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AuthorizationCase {
    const char* name;
    B2Script script;
    bool error;
};

class CloudB2Authorization : public CloudB2, public testing::WithParamInterface<AuthorizationCase> {};

TEST_P(CloudB2Authorization, FailureEndsTheTaskOnce) {
    fake.script("b2_authorize_account", {GetParam().script});
    transferTimeout = cloudtest::silenceTimeout;
    const auto run = upload(10);
    expectEndedWith(*run, 3, QStringLiteral("Error !"));
    EXPECT_EQ(run->error.has_value(), GetParam().error);
    EXPECT_EQ(fake.log().size(), 1U);
}

B2Script nonJSON() {
    return B2Script::answering("<html>not json</html>");
}

INSTANTIATE_TEST_SUITE_P(Replies, CloudB2Authorization,
                         testing::Values(AuthorizationCase{"refused", B2Script::refused(401, "unauthorized"),
                                                           false},
                                         AuthorizationCase{"noAnswer", silent(), true},
                                         AuthorizationCase{"notJSON", nonJSON(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

class CloudB2PartSize : public CloudB2, public testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(CloudB2PartSize, WithoutAPositivePartSizeNothingIsUploaded) {
    fake.setRecommendedPartSizeJSON(GetParam());
    const auto run = upload(P);
    expectEndedWith(*run, 3, QStringLiteral("Error !"));
    EXPECT_EQ(fake.log().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Values, CloudB2PartSize,
                         testing::Values(std::optional<std::string>("0"), std::nullopt,
                                         std::optional<std::string>("-5000000"),
                                         std::optional<std::string>("\"5000000\""),
                                         std::optional<std::string>("5000000.5")));

// A part size below B2's smallest is raised to it: the file goes up in parts the service joins.
TEST_F(CloudB2, PartSizeBelowTheSmallestIsRaisedToIt) {
    fake.setRecommendedPartSize(1);
    const auto run = upload(12000000);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    // The parts are in flight together: they arrive in any order.
    std::map<int, std::size_t> sizes;
    for (const auto& entry : fake.calls("b2_upload_part")) {
        sizes[entry.partNumber] = entry.bodySize;
    }
    EXPECT_EQ(sizes, (std::map<int, std::size_t>{{1, 5000000}, {2, 7000000}}));
    EXPECT_TRUE(fake.storedFile("archive.zip") == cloudtest::contents(path).toStdString());
}

struct AddressCase {
    const char* name;
    bool api;
    const char* base;
};

class CloudB2Address : public CloudB2, public testing::WithParamInterface<AddressCase> {};

TEST_P(CloudB2Address, NoTokenGoesToAnAddressThatIsNotHttps) {
    const auto c = GetParam();
    const std::string base = std::string(c.base) + std::to_string(fake.port());
    c.api ? fake.setApiURL(base) : fake.setUploadURLBase(base);
    const auto run = upload(P);
    expectEndedWith(*run, 3, QStringLiteral("Error !"));
    EXPECT_EQ(fake.log().size(), c.api ? 1U : 2U);
}

INSTANTIATE_TEST_SUITE_P(Addresses, CloudB2Address,
                         testing::Values(AddressCase{"apiElsewhere", true, "http://192.0.2.1:"},
                                         AddressCase{"apiFtp", true, "ftp://127.0.0.1:"},
                                         AddressCase{"uploadElsewhere", false, "http://192.0.2.1:"},
                                         AddressCase{"uploadNoScheme", false, "127.0.0.1:"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CloudB2Tls, SelfSignedServiceIsRefusedBeforeAnyRequest) {
    const auto certificate = qrv::test::TestCertificate::make("127.0.0.1", "IP:127.0.0.1");
    FakeB2::Options options;
    options.tls = &certificate;
    FakeB2 fake(options);
    QTemporaryDir dir;
    const QString path = cloudtest::makeFile(dir, QStringLiteral("archive.zip"), 10);
    const auto run = cloudtest::upload(cloudtest::newTask(cloudtest::settingsFor(fake)), path, 10);
    expectEndedWith(*run, 3, QStringLiteral("Error !"));
    ASSERT_TRUE(run->error.has_value());
    EXPECT_TRUE(fake.log().empty());
}

TEST_F(CloudB2, FileThatIsMissingOrAFolderFailsOnBothRoads) {
    for (const qint64 size : {qint64{10}, qint64{2 * P}}) {
        const auto missing = cloudtest::upload(task(), dir.filePath(QStringLiteral("missing.zip")), size);
        EXPECT_EQ(missing->lastStatus(), 3);
        EXPECT_TRUE(missing->lastText().startsWith(QStringLiteral("Error !")));
        const auto folder = cloudtest::upload(task(), dir.path(), size);
        EXPECT_EQ(folder->lastStatus(), 3);
        EXPECT_TRUE(folder->lastText().startsWith(QStringLiteral("Error !")));
    }
    EXPECT_TRUE(fake.calls("b2_upload_file").empty());
    EXPECT_TRUE(fake.calls("b2_upload_part").empty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.zip"))));
}

TEST_F(CloudB2, FileThatShrinksMidUploadSendsNoShortPart) {
    path = cloudtest::makeFile(dir, QStringLiteral("archive.zip"), 3 * P);
    fake.scriptPart(1, {B2Script::delayed(std::chrono::milliseconds(300))});
    const auto t = task(1);
    const auto run = cloudtest::start(t, path, 3 * P);
    ASSERT_TRUE(
        cloudtest::waitUntil([&] { return !fake.calls("b2_upload_part").empty(); }, cloudtest::waitLimitMs));
    ASSERT_TRUE(QFile::resize(path, P + 10));
    const QByteArray left = cloudtest::contents(path);
    ASSERT_TRUE(cloudtest::waitUntil([&] { return run->ended(); }, cloudtest::waitLimitMs));
    cloudtest::pause(50);
    expectEndedWith(*run, 3, QStringLiteral("Error ! Some parts failed."));
    EXPECT_EQ(fake.calls("b2_upload_part").size(), 1U);
    EXPECT_TRUE(fake.calls("b2_finish_large_file").empty());
    EXPECT_TRUE(cloudtest::contents(path) == left);
}

TEST_F(CloudB2, EmptyFileGoesUpAloneWithoutNaN) {
    const auto run = upload(0);
    expectEndedWith(*run, 2, QStringLiteral("Done !"));
    EXPECT_EQ(fake.calls("b2_upload_file").size(), 1U);
    for (const float ratio : run->progress) {
        EXPECT_FALSE(std::isnan(ratio));
    }
    EXPECT_TRUE(fake.storedFile("archive.zip") == std::string());
}

} // namespace
