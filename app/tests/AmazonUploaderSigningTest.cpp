// What the uploader signs and writes, byte for byte, and where its settings come from.
#include "S3UploadTestSupport.h"

#include "S3ReplyParser.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QNetworkRequest requestWith(const QByteArray& contentType, const QByteArray& date) {
    QNetworkRequest request;
    if (!contentType.isNull()) {
        request.setRawHeader("Content-Type", contentType);
    }
    request.setRawHeader("Date", date);
    return request;
}

TEST(AmazonUploaderSigning, SignsAwsPublishedExample) {
    const QNetworkRequest request = requestWith({}, "Tue, 27 Mar 2007 19:36:42 +0000");
    EXPECT_EQ(AmazonUploader::signatureForRequest("GET", request, "awsexamplebucket1/photos/puppy.jpg",
                                                  "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
              "qgk2+6Sv9/oM7G3qLEjTH1a1l1g=");
}

TEST(AmazonUploaderSigning, InitiateStringToSignHasFiveLinesAndNoFinalLineFeed) {
    const QNetworkRequest request = requestWith({}, "Sun, 2 Mar 2025 08:05:09 +0000");
    EXPECT_EQ(AmazonUploader::stringToSign("POST", request, "quorvel-support/logs/a%20b,c%C3%A9?uploads"),
              "POST\n\n\nSun, 2 Mar 2025 08:05:09 +0000\n/quorvel-support/logs/a%20b,c%C3%A9?uploads");
    const QNetworkRequest segment = requestWith("application/octet-stream", "Sun, 2 Mar 2025 08:05:09 +0000");
    EXPECT_EQ(
        AmazonUploader::stringToSign("PUT", segment, "b/k?partNumber=2&uploadId=u1"),
        "PUT\n\napplication/octet-stream\nSun, 2 Mar 2025 08:05:09 +0000\n/b/k?partNumber=2&uploadId=u1");
}

TEST(AmazonUploaderSigning, DateIsEnglishUtcWithoutLeadingZeroDay) {
    EXPECT_EQ(AmazonUploader::dateText(QDateTime(QDate(2007, 3, 27), QTime(19, 36, 42), QTimeZone::utc())),
              "Tue, 27 Mar 2007 19:36:42 +0000");
    EXPECT_EQ(AmazonUploader::dateText(QDateTime(QDate(2025, 3, 2), QTime(10, 5, 9), QTimeZone(7200))),
              "Sun, 2 Mar 2025 08:05:09 +0000");
}

TEST(AmazonUploaderSigning, HmacAndBase64) {
    // RFC 2202, HMAC-SHA-1 test case 2.
    EXPECT_EQ(AmazonUploader::HMACSHA1withKey("Jefe", "what do ya want for nothing?").toHex(),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(AmazonUploader::base64EncodeData(QByteArray(20, '\xff')), "//////////////////////////8=");
    const QString long60 = AmazonUploader::base64EncodeData(QByteArray(60, 'a'));
    EXPECT_EQ(long60.indexOf(u'\n'), 65);
    EXPECT_EQ(long60.left(64), QString(QByteArray(48, 'a').toBase64()));
}

TEST(AmazonUploaderSigning, CanonicalizedAmzHeaders) {
    struct Case {
        QMap<QString, QString> headers;
        std::optional<QString> lines;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"x-amz-acl", "private"}}, QString("x-amz-acl:private\n")},
        {{{"X-Amz-Meta-B", "2"}, {"x-amz-date", "d"}, {"X-AMZ-acl", "public-read"}},
         QString("x-amz-acl:public-read\nx-amz-date:d\nx-amz-meta-b:2\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AmazonUploader::canonicalizedAmzHeaders(c.headers), c.lines);
    }
}

TEST(AmazonUploaderSigning, CompletionDocument) {
    EXPECT_EQ(AmazonUploader::getMultiPartCompletionBodyContent({"\"e1\"", "\"e2\""}),
              "<CompleteMultipartUpload>\n"
              "<Part>\n<PartNumber>1</PartNumber>\n<ETag>\"e1\"</ETag>\n</Part>\n"
              "<Part>\n<PartNumber>2</PartNumber>\n<ETag>\"e2\"</ETag>\n</Part>\n"
              "</CompleteMultipartUpload>");
}

TEST(AmazonUploaderSigning, ObjectPathKeepsPathCharactersAndEncodesTheRest) {
    EXPECT_EQ(AmazonUploader::encodedObjectPath("quorvel-support", "logs/a b,cé+~%:@!$&'()*;=?#"),
              "quorvel-support/logs/a%20b,c%C3%A9+~%25:@!$&'()*;=%3F%23");
}

TEST(S3ReplyParser, ReadsUploadId) {
    struct Case {
        QByteArray body;
        std::optional<QString> uploadId;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
         "<UploadId>abc123</UploadId></InitiateMultipartUploadResult>",
         QString("abc123")},
        {"<R><UploadId>first</UploadId><UploadId>second</UploadId></R>", QString("first")},
        {"<R><Inner><UploadId>nested</UploadId></Inner></R>", std::nullopt},
        {"<R><UploadId>cut</UploadId>", std::nullopt},
        {"this is not XML", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S3ReplyParser::uploadIdFromReply(c.body), c.uploadId) << c.body.constData();
    }
}

TEST(S3ReplyParser, CompletionCountsOnlyTheResultElement) {
    EXPECT_TRUE(S3ReplyParser::completionOutcomeFromReply(
                    "<CompleteMultipartUploadResult><ETag>\"x\"</ETag></CompleteMultipartUploadResult>")
                    .stored);
    const auto error = S3ReplyParser::completionOutcomeFromReply(
        "<Error><Code>InternalError</Code><Message>Try again</Message></Error>");
    EXPECT_FALSE(error.stored);
    EXPECT_EQ(error.error, "InternalError: Try again");
    for (const QByteArray& body :
         {QByteArray("not XML"), QByteArray("<Other/>"), QByteArray("<Error></Error>"),
          QByteArray("<CompleteMultipartUploadResult>")}) {
        const auto outcome = S3ReplyParser::completionOutcomeFromReply(body);
        EXPECT_FALSE(outcome.stored) << body.constData();
        EXPECT_FALSE(outcome.error.isEmpty());
    }
}

TEST(S3Settings, ShippedValuesAreRegisteredNeverWrittenAndStoredOnesWin) {
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.ini");
    {
        UserDefaults defaults(path);
        const S3Settings shipped = S3Settings::fromDefaults(defaults);
        EXPECT_EQ(shipped.endpoint, "https://s3.amazonaws.com");
        EXPECT_EQ(shipped.accessKeyID, "CBZOSA4UEPR1REN3WYX6");
        EXPECT_EQ(shipped.secretAccessKey.size(), 40);
        EXPECT_EQ(shipped.bucket, "quorvel-support");
        defaults.synchronize();
    }
    EXPECT_FALSE(QFileInfo(path).exists() && QFileInfo(path).size() > 0);
    UserDefaults defaults(path);
    defaults.setObject("http://127.0.0.1:9000", "S3Endpoint");
    defaults.setObject("other-bucket", "S3Bucket");
    const S3Settings stored = S3Settings::fromDefaults(defaults);
    EXPECT_EQ(stored.endpoint, "http://127.0.0.1:9000");
    EXPECT_EQ(stored.bucket, "other-bucket");
    EXPECT_EQ(stored.accessKeyID, "CBZOSA4UEPR1REN3WYX6");
}

} // namespace
