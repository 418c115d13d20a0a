// The upload task's pure pieces: the part table and size, file digests, the account header, and
// where a credential may go.
#include "CloudUploadTestSupport.h"
#include "FakeWebServer.h"
#include "ServiceAddress.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using cloudtest::newTask;

struct TableCase {
    uint64_t size;
    std::vector<uint64_t> lengths;
};

constexpr uint64_t P8 = 100000000;

class CloudPartTable : public testing::TestWithParam<TableCase> {};

TEST_P(CloudPartTable, SplitsTheFile) {
    const auto c = GetParam();
    const auto task = newTask(B2Settings{});
    task->setRecommendedPartSize(P8);
    task->createUploadPartsWithFileSize(c.size);
    const auto& parts = task->partsBeingUploaded();
    ASSERT_EQ(parts.size(), c.lengths.size());
    EXPECT_EQ(task->totalParts(), c.lengths.size());
    uint64_t location = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->partNumber(), i);
        EXPECT_EQ(parts[i]->bytesRange().location, location);
        EXPECT_EQ(parts[i]->bytesRange().length, c.lengths[i]) << "part " << i;
        location += parts[i]->bytesRange().length;
    }
    EXPECT_EQ(location, c.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CloudPartTable,
                         testing::Values(
                             // One full part and a short remainder: the remainder stays a part, as B2
                             // finishes no large file of fewer than two.
                             TableCase{P8 + 1, {P8, 1}}, TableCase{P8 + 4999999, {P8, 4999999}},
                             TableCase{2 * P8 + 4999999, {P8, P8 + 4999999}},
                             TableCase{2 * P8 + 5000000, {P8, P8, 5000000}}, TableCase{3 * P8, {P8, P8, P8}},
                             TableCase{203000000, {100000000, 103000000}}));

TEST(CloudPartSize, StaysWithinTheServicesBounds) {
    struct Case {
        uint64_t recommended, fileSize, partSize;
    };
    const Case cases[] = {
        {P8, 203000000, P8},
        {1, 12000000, 5000000},
        {4999999, 12000000, 5000000},
        {5000000, 12000000, 5000000},
        // Past 10,000 parts the part grows to the fewest bytes that fit.
        {5000000, 50000000000, 5000000},
        {5000000, 50000000001, 5000001},
        {5000000, 60000000000, 6000000},
        {1, 0, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recommended) + " " + std::to_string(c.fileSize));
        const uint64_t size = QRVBackblazeUploadTask::partSizeWithinLimits(c.recommended, c.fileSize);
        EXPECT_EQ(size, c.partSize);
        const auto task = newTask(B2Settings{});
        task->setRecommendedPartSize(size);
        task->createUploadPartsWithFileSize(c.fileSize);
        EXPECT_LE(task->totalParts(), QRVBackblazeUploadTask::largestPartCount);
    }
}

// The one rule of the three clients for where a credential may go.
TEST(CloudServiceAddress, HttpsOrPlainHttpToThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/b2api", true},
        {"HTTPS://api.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.10.20.30", true},
        {"http://localhost:9", true},
        {"http://LocalHost", true},
        {"http://[::1]:9/x", true},
        {"http://[::ffff:127.0.0.2]/", true},
        {"http://192.0.2.1", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::ffff:192.0.2.1]/", false},
        {"http://[::2]/", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"127.0.0.1:80", false},
    };
    for (const auto& [text, allowed] : cases) {
        EXPECT_EQ(ServiceAddress::mayCarrySecrets(QUrl(QString::fromLatin1(text), QUrl::StrictMode)), allowed)
            << text;
    }
}

std::string sha1sum(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("sha1sum"), {path});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().left(40).toStdString();
}

TEST(CloudFileDigest, MatchesSha1sum) {
    QTemporaryDir dir;
    for (const qint64 size : {qint64{0}, qint64{9} * 1000 * 1000}) {
        const QString path = cloudtest::makeFile(dir, QStringLiteral("f%1").arg(size), size);
        const auto digest = QRVBackblazeUploadTask::SHA1OfFileAtPath(path);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(digest->toStdString(), sha1sum(path)) << size << " bytes";
    }
}

TEST(CloudFileDigest, NoneAndALogLineForWhatIsNoReadableFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {dir.filePath(QStringLiteral("missing.zip")), dir.path(), fifo}) {
        qrv::test::LogCapture log;
        EXPECT_FALSE(QRVBackblazeUploadTask::SHA1OfFileAtPath(path).has_value());
        EXPECT_EQ(
            log.matching("BackBlazeUploadTask: Error: Failed to open file at path: " + path.toStdString())
                .size(),
            1U);
    }
}

TEST(CloudAccountHeader, IsOneLineOfBase64OfTheCredential) {
    const QString header = QRVBackblazeUploadTask::authenticationHeader();
    ASSERT_TRUE(header.startsWith(QStringLiteral("Basic ")));
    const QString encoded = header.mid(6);
    EXPECT_EQ(encoded.size(), 76);
    EXPECT_FALSE(encoded.contains(QLatin1Char('\n')) || encoded.contains(QLatin1Char('\r')));
    EXPECT_TRUE(QByteArray::fromBase64(encoded.toLatin1()) == B2Settings::builtIn().credential.toUtf8());
}

} // namespace
