/*
 * Fixtures for tests of ZendeskController against a FakeSupportDesk: DeskTest builds the desk from
 * the test parameter, then a controller whose calls go to a RecordingDeskDelegate. Tests start
 * controller calls and let replies arrive through settle() or the delegate's waits. They then
 * check the delegate's lines and the requests the desk recorded. LogFile points the shared
 * technical log at a temporary folder while it lives.
 */
#pragma once

#include "FakeSupportDesk.h"
#include "QRVLogController.h"
#include "RecordingDeskDelegate.h"
#include "SupportDeskSettings.h"
#include "ZendeskController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace desktest {

using qrv::test::DeskFault;
using qrv::test::DeskShape;
using qrv::test::FakeSupportDesk;

// A desk fault and the one delegate line it must end in.
struct FaultCase {
    const char* name;
    DeskFault fault;
    const char* line;
};

inline QVariantMap applicationInfo(const QString& osVersion = QStringLiteral("12.6")) {
    return {{"bundleName", "Sendaro"}, {"bundleVersion", "3.2.1"}, {"macOSVersionString", osVersion}};
}

inline SupportDeskSettings settingsFor(const FakeSupportDesk& desk) {
    // Desk URL, support address and token, in that order, all from the running fake desk.
    return {QUrl(QString::fromStdString(desk.baseURL())), QString::fromLatin1(FakeSupportDesk::supportEmail),
            QString::fromStdString(desk.token())};
}

// The technical log written to a file in the test's temporary tree, so tests read what it got.
class LogFile : public QRVLogControllerDelegate {
public:
    // Redirects the process-wide log controller; the destructor detaches this delegate and flushes
    // before folder_ is removed.
    LogFile() {
        auto& log = QRVLogController::sharedLogController();
        log.setTechnicalLogFolderPath(folder_.path());
        log.setLogDelegate(this);
    }
    ~LogFile() override {
        QRVLogController::sharedLogController().setLogDelegate(nullptr);
        QRVLogController::sharedLogController().flush();
    }
    QString text() const {
        auto& log = QRVLogController::sharedLogController();
        // Flushes first so buffered lines reach the file; the result is empty when there is no
        // last log file or it cannot be opened.
        log.flush();
        const auto path = log.lastTechnicalLogFilePath();
        QFile file(path.value_or(QString()));
        return path && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir folder_;
};

// A controller on the fake desk with a recording delegate; requests time out after a second.
class DeskTest : public testing::TestWithParam<DeskShape> {
protected:
    // desk is declared first, so it is built before delegate and controller.
    DeskTest() : desk(FakeSupportDesk::Options{GetParam()}) {}
    // Built in SetUp rather than the constructor; tests can make further controllers with other
    // settings through makeController.
    void SetUp() override { controller = makeController(settingsFor(desk)); }

    std::unique_ptr<ZendeskController> makeController(const SupportDeskSettings& settings) {
        auto c = std::make_unique<ZendeskController>(&delegate, settings);
        // The one-second timeout keeps faults that never answer short.
        c->setTransferTimeout(std::chrono::seconds(1));
        delegate.setController(c.get());
        return c;
    }

    // Runs the event loop until every request started so far is answered and the delegate
    // calls they queued are delivered.
    void settle() {
        // Replies are children of the controller's network manager; finished replies still listed
        // do not count as running.
        auto* network = controller->findChild<QNetworkAccessManager*>();
        int running = 0;
        for (auto* reply : network->findChildren<QNetworkReply*>()) {
            running += reply->isRunning() ? 1 : 0;
        }
        const QDeadlineTimer deadline(std::chrono::seconds(15));
        while (running > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            running = 0;
            for (auto* reply : network->findChildren<QNetworkReply*>()) {
                running += reply->isRunning() ? 1 : 0;
            }
        }
        // Two passes deliver delegate calls queued as the last replies finished, including any
        // queued during the first pass.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::vector<qrv::test::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<qrv::test::RecordedRequest> out;
        for (const auto& r : desk.requests()) {
            if (r.path == path) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Whether a request signed in as `email` with the desk's token (never printed).
    bool signedInAs(const qrv::test::RecordedRequest& r, const QString& email) const {
        // Desk token sign-in: "Basic " plus Base64 of "email/token:TOKEN"; the token is only
        // compared, never output.
        const QByteArray expected =
            "Basic " + (email + "/token:" + QString::fromStdString(desk.token())).toUtf8().toBase64();
        return r.header("Authorization").value_or("") == expected.toStdString();
    }

    static QJsonObject bodyOf(const qrv::test::RecordedRequest& r) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    }

    void searchCustomer() {
        // Leaves the customer looked up, with delegate lines and desk requests cleared so later
        // checks see only the next step.
        delegate.clear();
        controller->getUserInfoWithEmail(QString::fromLatin1(FakeSupportDesk::customerEmail));
        ASSERT_TRUE(delegate.waitFor("userInfoRetrieved"));
        delegate.clear();
        desk.clearRequests();
    }

    FakeSupportDesk desk;
    RecordingDeskDelegate delegate{applicationInfo()};
    // Declared last, so the controller is destroyed before the delegate it calls.
    std::unique_ptr<ZendeskController> controller;
};

inline std::string shapeName(const testing::TestParamInfo<DeskShape>& info) {
    // Any shape other than documented is named "part".
    return info.param == DeskShape::documented ? "documented" : "part";
}

} // namespace desktest
