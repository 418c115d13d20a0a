/*
 * Talks to the support desk's REST API for the contact-support window. Each HTTP call goes through
 * processRequest, which builds an authenticated request against the configured desk origin;
 * watchAnswer and answerOf then turn the reply into an Answer, which a per-call handler reads with
 * ZendeskAnswerReader. Handlers keep state on the controller (user ids and state, organization,
 * related tickets, field options, device tag) and report mostly through tellDelegate, which queues
 * the delegate call on the event loop. Ticket listing chains the customer's request pages, the
 * organization's tickets and the cc'd tickets, and only the last step reports the listing. Uploads
 * are numbered so that a cancel can drop late answers, and a separate QProcess path runs command
 * lines and scans their output.
 */
#include "ZendeskController.h"

#include "QRVAlertUtilities.h"
#include "QRVLogController.h"
#include "RegularFile.h"
#include "ServiceAddress.h"
#include "Url.h"
#include "ZendeskAnswerReader.h"
#include "ZendeskControllerDelegate_Protocol.h"
#include "ZendeskText.h"
#include "web/QRVQueryHandler.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {

// Shared log text for the calls that return early because no email was given.
const QString kNoEmail = QStringLiteral("Contact Support: ZendeskController: Error no email entered");
const QByteArray kJSON = QByteArrayLiteral("application/json");
// Dynamic property set on a reply that the size limit aborted. answerOf and the log read it to
// tell this case from other aborts.
const char* const kTooLargeProperty = "qrvAnswerTooLarge";

// Both bounds are inclusive, so 200 and 299 count as success.
bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

bool isClientError(int status) {
    return status >= 400 && status <= 499;
}

QString statusText(int status) {
    return QString::fromStdString(QRVQueryHandler::localizedStringForStatusCode(status));
}

QString orDash(const std::optional<QString>& text) {
    // A missing value and an empty one both become "-", so the custom field always carries some
    // text.
    return text && !text->isEmpty() ? *text : QStringLiteral("-");
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject commentWith(const QString& htmlBody, const std::optional<QString>& uploadToken) {
    // "uploads" is added only with a token, as a one-element array.
    QJsonObject comment{{QStringLiteral("html_body"), htmlBody}};
    if (uploadToken) {
        comment.insert(QStringLiteral("uploads"), QJsonArray{*uploadToken});
    }
    return comment;
}

// The answer's JSON object when the status is a success and the body is a JSON object.
std::optional<QJsonObject> successObject(const ZendeskController::Answer& answer) {
    // A failed status, a body that is not a JSON object and an Answer without data all read as
    // none.
    return isSuccess(answer.status) ? ZendeskAnswerReader::object(answer.data) : std::nullopt;
}

} // namespace

ZendeskController::ZendeskController(ZendeskControllerDelegate_Protocol* delegate,
                                     SupportDeskSettings settings, QObject* parent)
    : QObject(parent), delegate_(delegate), settings_(std::move(settings)),
      network_(new QNetworkAccessManager(this)) {}

ZendeskController::~ZendeskController() = default;

// ---- Transport

std::optional<QUrl> ZendeskController::deskURL(const QString& encodedPathAndQuery) const {
    const QUrl& base = settings_.baseURL;
    // An address that ServiceAddress::mayCarrySecrets refuses yields none, and processRequest then
    // delivers an unanswered Answer to the handler.
    if (!ServiceAddress::mayCarrySecrets(base)) {
        log(QStringLiteral("Contact Support: ZendeskController: The support desk's address is not usable: %1")
                .arg(base.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
        return std::nullopt;
    }
    // Only the scheme, host and port of the base survive, so any path, query or user info in the
    // settings never reaches the request. The caller's path and query must already be
    // percent-encoded, because StrictMode parsing does not encode them.
    const QString origin =
        base.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return QUrl(origin + encodedPathAndQuery, QUrl::StrictMode);
}

QString ZendeskController::base64AuthorizationStringWithEmailAddress(const QString& email) const {
    // Forms "<email>/token:<apiToken>", encodes it as UTF-8 and then base64, giving the credential
    // part of an HTTP Basic header.
    return QString::fromLatin1((email + QStringLiteral("/token:") + settings_.apiToken).toUtf8().toBase64());
}

QNetworkRequest ZendeskController::makeRequest(const QUrl& url, const QString& authenticationEmail) const {
    QNetworkRequest request(url);
    // Cache and cookie handling are turned off, so every answer comes fresh from the desk and no
    // stored cookie is sent with the request.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A followed redirect would carry the Authorization header to whatever host it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A transfer that stalls longer than transferTimeout_ is aborted. answerOf then sees a
    // connection error and returns an Answer without data.
    request.setTransferTimeout(int(transferTimeout_.count()));
    request.setRawHeader("Authorization",
                         "Basic " +
                             base64AuthorizationStringWithEmailAddress(authenticationEmail).toLatin1());
    return request;
}

void ZendeskController::processRequest(const std::optional<QUrl>& url, const QByteArray& method,
                                       const QByteArray& contentType, const QByteArray& body,
                                       const QString& authenticationEmail, AnswerHandler handler) {
    // Even a request that cannot be addressed answers its handler, but later, from the event loop.
    if (!url) {
        deliverUnanswered(std::move(handler));
        return;
    }
    QNetworkRequest request = makeRequest(*url, authenticationEmail);
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    // Callers pass {} for no body. That value is a null QByteArray, so the request is sent without
    // one.
    QNetworkReply* reply = body.isNull() ? network_->sendCustomRequest(request, method)
                                         : network_->sendCustomRequest(request, method, body);
    watchAnswer(reply, std::move(handler));
}

void ZendeskController::watchAnswer(QNetworkReply* reply, AnswerHandler handler) {
    // Answers are read into memory: one beyond the bound is cut off and counts as none.
    auto limit = [reply](qint64 received, qint64 total) {
        if (received > maximumAnswerBytes || total > maximumAnswerBytes) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    };
    // Using the reply as the context ends this connection when the reply is deleted.
    connect(reply, &QNetworkReply::downloadProgress, reply, limit);
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler = std::move(handler)] {
        // deleteLater keeps the reply readable for the rest of this lambda.
        reply->deleteLater();
        const Answer answer = answerOf(reply);
        if (!answer.hasData) {
            log(QStringLiteral("Contact Support: ZendeskController: No answer from %1 (%2)")
                    .arg(reply->url().path(), reply->property(kTooLargeProperty).toBool()
                                                  ? QStringLiteral("answer too large")
                                                  : reply->errorString()));
        }
        // The handler runs once for every reply, whether it carries data or not.
        handler(answer);
    });
}

ZendeskController::Answer ZendeskController::answerOf(QNetworkReply* reply) {
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    // Errors below 200 are the connection's (refused, closed, timed out, aborted, proxy), from
    // 300 to 399 the protocol's: no whole answer came. The others carry an HTTP status.
    const bool transportFailed = (error > 0 && error < 200) || (error >= 300 && error < 400);
    // A missing status attribute means no HTTP response arrived. In that case, as on a transport
    // failure or an oversized answer, the Answer keeps its defaults and hasData stays false.
    if (!status.isValid() || transportFailed || reply->property(kTooLargeProperty).toBool()) {
        return answer;
    }
    const QByteArray data = reply->readAll();
    // A connection closed before the announced length is an answer cut short.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Example: an announced length of 500 with 320 bytes read means the answer was cut short, and
    // it is returned without data.
    if (length.isValid() && length.toLongLong() != data.size()) {
        return answer;
    }
    // Status and data are filled in only after every check has passed.
    answer.status = status.toInt();
    answer.hasData = true;
    answer.data = data;
    return answer;
}

void ZendeskController::deliverUnanswered(AnswerHandler handler) {
    // The zero-delay timer makes an unanswered call reach its handler from the event loop, as real
    // answers do, never inside the call that asked.
    QTimer::singleShot(0, this, [handler = std::move(handler)] { handler(Answer{}); });
}

// ---- Delegate and log

void ZendeskController::tellDelegate(std::function<void(ZendeskControllerDelegate_Protocol&)> call) {
    // Queued, so the delegate hears back after the current handler returns. delegate_ is checked
    // when the call runs, not when it is queued.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (delegate_) {
                call(*delegate_);
            }
        },
        Qt::QueuedConnection);
}

void ZendeskController::tellDelegateNow(
    const std::function<void(ZendeskControllerDelegate_Protocol&)>& call) {
    // Runs at once, inside the caller. The calls that use it report before they return.
    if (delegate_) {
        call(*delegate_);
    }
}

QVariantMap ZendeskController::applicationInfo() const {
    // Without a delegate the map is empty, so the application name, version and OS version read as
    // empty text.
    return delegate_ ? delegate_->applicationInfo() : QVariantMap();
}

void ZendeskController::log(const QString& message) {
    QRVLogController::sharedLogController().logMessage(message, 1, false);
}

// ---- Field options

void ZendeskController::getTicketFieldsInfoWithID(const QString& fieldKey) {
    // The window names fields "tf_<id>"; the desk's path takes the number alone.
    const QString id = fieldKey.startsWith(u"tf_") ? fieldKey.mid(3) : fieldKey;
    // The handler keeps the key with its "tf_" prefix, so the options are stored under that key.
    // The application and device lookups later read them back as "tf_246855" and "tf_263331".
    processRequest(deskURL(QStringLiteral("/api/v2/ticket_fields/%1.json").arg(escapeString(id))), "GET", {},
                   {}, settings_.supportEmail,
                   [this, fieldKey](const Answer& answer) { handleFieldAnswer(fieldKey, answer); });
}

void ZendeskController::handleFieldAnswer(const QString& fieldKey, const Answer& answer) {
    const auto object = successObject(answer);
    // A failed or unreadable answer is reported as a connection failure.
    if (!object) {
        tellDelegate([](auto& d) { d.zendeskConnectionDidFail(); });
        return;
    }
    const auto options = ZendeskAnswerReader::fieldOptions(*object);
    // A success without a field id is dropped, and the delegate is not told.
    if (!options) {
        return;
    }
    // A later answer for the same key replaces the earlier options.
    ticketFieldsInfoDict_.insert(fieldKey, *options);
    tellDelegate([fieldKey](auto& d) { d.ticketFieldsInfoRetrievedWithFieldUniqueID(fieldKey); });
}

// ---- Users

void ZendeskController::getUserInfoWithEmail(const std::optional<QString>& email) {
    // Without an email the call is only logged; the delegate is not told.
    if (!email) {
        log(kNoEmail);
        return;
    }
    // The search runs with the support account's credentials and uses the escaped email as its
    // query.
    processRequest(deskURL(QStringLiteral("/api/v2/users/search.json?query=%1").arg(escapeString(*email))),
                   "GET", {}, {}, settings_.supportEmail,
                   [this](const Answer& answer) { handleUserAnswer(answer, false); });
}

void ZendeskController::createUserWithEmail(const std::optional<QString>& email,
                                            const std::optional<QString>& loginName) {
    if (!email || !loginName) {
        log(QStringLiteral("Contact Support: ZendeskController: Error no email or login entered"));
        return;
    }
    // The new user is sent already marked verified.
    const QJsonObject user{{QStringLiteral("name"), *loginName},
                           {QStringLiteral("email"), *email},
                           {QStringLiteral("verified"), true}};
    processRequest(deskURL(QStringLiteral("/api/v2/users.json")), "POST", kJSON,
                   compact({{QStringLiteral("user"), user}}), settings_.supportEmail,
                   [this](const Answer& answer) { handleUserAnswer(answer, true); });
}

void ZendeskController::handleUserAnswer(const Answer& answer, bool creation) {
    // A 4xx status is reported as a failed lookup before the success test, so it never reads as a
    // connection failure.
    if (isClientError(answer.status)) {
        tellDelegate([](auto& d) { d.userInfoRetrievedFailed(); });
        return;
    }
    // Only a successful answer is applied: a server error is no answer about the user, and
    // reading it as "no user" would have the window create the user a second time.
    const auto object = successObject(answer);
    if (!object) {
        tellDelegate([](auto& d) { d.zendeskConnectionDidFail(); });
        return;
    }
    // The state is updated before the queued report, so the delegate reads the new user when it is
    // told.
    updateUserInfoFromJSONData(*object);
    if (creation) {
        tellDelegate([](auto& d) { d.newUserCreated(); });
    } else {
        tellDelegate([](auto& d) { d.userInfoRetrieved(); });
    }
}

void ZendeskController::updateUserInfoFromJSONData(const QJsonObject& answer) {
    const auto user = ZendeskAnswerReader::firstUser(answer);
    if (!user) {
        // userState_ becomes 2 when no user is found, 0 for a verified user and 1 for an
        // unverified one. With no user, the earlier ids, organization and name are left as they
        // were.
        userState_ = 2;
        return;
    }
    // The same id goes into both members. The cc listing and verification use zendeskUserID_.
    userID_ = user->id;
    zendeskUserID_ = user->id;
    userState_ = user->verified ? 0 : 1;
    organizationID_ = user->organizationID;
    userName_ = user->name;
    tellDelegate([id = user->id](auto& d) { d.setUserID(id); });
}

void ZendeskController::verifyUserWithEmail(const std::optional<QString>& email) {
    if (!email) {
        log(kNoEmail);
        return;
    }
    const QJsonObject user{{QStringLiteral("verified"), true}};
    // The path uses the id read by the last user answer, not the email; the email only decides
    // whether the call is made.
    processRequest(deskURL(QStringLiteral("/api/v2/users/%1.json").arg(escapeString(zendeskUserID_))), "PUT",
                   kJSON, compact({{QStringLiteral("user"), user}}), settings_.supportEmail,
                   [this](const Answer& answer) {
                       // Any status outside 2xx is reported as a connection failure.
                       if (isSuccess(answer.status)) {
                           tellDelegate([](auto& d) { d.userHasBeenVerified(); });
                       } else {
                           tellDelegate([](auto& d) { d.zendeskConnectionDidFail(); });
                       }
                   });
}

// ---- Ticket listing

void ZendeskController::getTicketsWithCustomerEmail(const std::optional<QString>& email) {
    if (!email) {
        log(kNoEmail);
        // Without an email the listing is reported at once, so the window does not wait for an
        // answer that will never come.
        tellDelegateNow([](auto& d) { d.ticketListingRetrieved(); });
        return;
    }
    // Tickets and seen pages from any earlier listing are cleared before the new one starts.
    relatedTickets_.clear();
    listingPagesSeen_.clear();
    const auto first = deskURL(QStringLiteral("/api/v2/requests.json"));
    if (first) {
        // The first page counts as seen, so a next_page that points back to it ends the listing.
        listingPagesSeen_.insert(first->toString());
    }
    addTicketsWithURL(first, *email, [this] {
        // The organization step is queued, so it starts after the last page's handler has
        // returned.
        QTimer::singleShot(0, this, [this] { getTicketsWithCurrentOrganization(); });
    });
}

void ZendeskController::addTicketsWithURL(const std::optional<QUrl>& url, const QString& email,
                                          std::function<void()> completion) {
    // Listing pages use the customer's email for credentials, while most other calls use the
    // support account.
    processRequest(url, "GET", {}, {}, email,
                   [this, email, completion = std::move(completion)](const Answer& answer) {
                       handleListingPage(email, answer, completion);
                   });
}

void ZendeskController::handleListingPage(const QString& email, const Answer& answer,
                                          const std::function<void()>& completion) {
    const auto object = successObject(answer);
    // Every path calls completion exactly once, so the chain always moves on to the organization
    // step, even after a failed page.
    if (!object) {
        completion();
        return;
    }
    // A page's tickets are kept before its next link is checked, so a refused link still leaves
    // them in the list.
    addRelatedTickets(*object);
    const auto next = ZendeskAnswerReader::nextPage(*object);
    if (!next) {
        completion();
        return;
    }
    const auto url = acceptedNextPage(*next);
    if (!url) {
        completion();
        return;
    }
    addTicketsWithURL(url, email, completion);
}

std::optional<QUrl> ZendeskController::acceptedNextPage(const QString& text) {
    // The next page gets the customer's credentials: only the desk itself may name it.
    const QUrl url(text, QUrl::StrictMode);
    const QUrl& base = settings_.baseURL;
    // The default port follows the base scheme. A base without a port and a link with an explicit
    // :443 on https both compare as 443.
    const int defaultPort = base.scheme() == u"https" ? 443 : 80;
    const bool sameDesk = ServiceAddress::mayCarrySecrets(url) && url.scheme() == base.scheme() &&
                          url.host() == base.host() && url.port(defaultPort) == base.port(defaultPort);
    if (!sameDesk) {
        log(QStringLiteral(
            "Contact Support: ZendeskController: Listing ended at a page outside the support desk"));
        return std::nullopt;
    }
    // The seen set includes the first page, so with maximumListingPages at N, at most N pages are
    // fetched in all.
    if (listingPagesSeen_.contains(url.toString()) || listingPagesSeen_.size() >= maximumListingPages) {
        log(QStringLiteral(
                "Contact Support: ZendeskController: Listing ended at a repeated page or after %1 pages")
                .arg(maximumListingPages));
        return std::nullopt;
    }
    listingPagesSeen_.insert(url.toString());
    return url;
}

void ZendeskController::addRelatedTickets(const QJsonObject& answer) {
    // The whole list is sorted again after each page. The sort is stable, so tickets with equal
    // dates keep the order in which they arrived.
    relatedTickets_.append(ZendeskAnswerReader::ticketEntries(answer));
    ZendeskAnswerReader::sortNewestFirst(relatedTickets_);
}

void ZendeskController::getTicketsWithCurrentOrganization() {
    // Without an organization the cc listing follows at once: it still has tickets to show.
    if (organizationID_ == u"null") {
        getTicketsWithCc();
        return;
    }
    processRequest(
        deskURL(QStringLiteral("/api/v2/organizations/%1/tickets.json").arg(escapeString(organizationID_))),
        "GET", {}, {}, settings_.supportEmail, [this](const Answer& answer) {
            // A failed organization answer adds nothing, but the cc step still follows.
            if (const auto object = successObject(answer)) {
                addRelatedTickets(*object);
            }
            QTimer::singleShot(0, this, [this] { getTicketsWithCc(); });
        });
}

void ZendeskController::getTicketsWithCc() {
    // With no desk user read yet, the listing is reported at once and no cc request is sent.
    if (zendeskUserID_.isEmpty()) {
        tellDelegateNow([](auto& d) { d.ticketListingRetrieved(); });
        return;
    }
    processRequest(
        deskURL(QStringLiteral("/api/v2/users/%1/tickets/ccd.json").arg(escapeString(zendeskUserID_))), "GET",
        {}, {}, settings_.supportEmail, [this](const Answer& answer) {
            if (const auto object = successObject(answer)) {
                addRelatedTickets(*object);
            }
            // Repeats are removed once, after all three sources have been merged and sorted. The
            // copy that is kept is the one nearest the top of the newest-first order.
            ZendeskAnswerReader::removeRepeatedTickets(relatedTickets_);
            tellDelegate([](auto& d) { d.ticketListingRetrieved(); });
        });
}

// ---- Tickets

void ZendeskController::getTicketAllowLargeFileUpload(const std::optional<QString>& ticketID) {
    // Without a ticket id nothing is sent and the delegate is not told.
    if (!ticketID) {
        return;
    }
    processRequest(deskURL(QStringLiteral("/api/v2/tickets/%1.json").arg(escapeString(*ticketID))), "GET", {},
                   {}, settings_.supportEmail, [this](const Answer& answer) {
                       const auto object = successObject(answer);
                       // A failed answer reads as not allowed, and the panel is still shown.
                       const bool allowed = object && ZendeskAnswerReader::allowsLargeFileUpload(*object);
                       tellDelegate([allowed](auto& d) { d.showUpdateTicketPanel(allowed); });
                   });
}

void ZendeskController::uploadFilesAtPath(const QString& path) {
    // Each upload gets a new number, and the cancel flag is reset for it.
    const quint64 upload = ++uploads_;
    cancelTicketUpload_ = false;
    auto handler = [this, upload](const Answer& answer) { handleUploadAnswer(upload, answer); };
    auto opened = RegularFile::open(path);
    // RegularFile::open yields either an error or an open file.
    if (const auto* error = std::get_if<qrv::Error>(&opened)) {
        log(QStringLiteral("Contact Support: ZendeskController: Cannot read the file to upload: %1 (%2)")
                .arg(QFileInfo(path).fileName(), RegularFile::reason(*error)));
        // A file that cannot be read still answers the handler, which reports a connection failure
        // unless the upload was cancelled.
        deliverUnanswered(handler);
        return;
    }
    auto file = std::move(std::get<std::unique_ptr<QFile>>(opened));
    const auto url = deskURL(
        QStringLiteral("/api/v2/uploads.json?filename=%1").arg(escapeString(QFileInfo(path).fileName())));
    if (!url) {
        deliverUnanswered(handler);
        return;
    }
    QNetworkRequest request = makeRequest(*url, settings_.supportEmail);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/binary"));
    // With its length given, the file is sent as it is read, never held whole in memory.
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    QNetworkReply* reply = network_->sendCustomRequest(request, "POST", file.get());
    // The file becomes the reply's child, so it stays open while it is sent and is deleted
    // together with the reply.
    file.release()->setParent(reply);
    // Only the latest reply is kept for a cancel to abort.
    uploadReply_ = reply;
    watchAnswer(reply, handler);
}

void ZendeskController::setCancelZendeskTicketUpload(bool cancel) {
    cancelTicketUpload_ = cancel;
    if (!cancel) {
        return;
    }
    // The upload's token would go on to make the ticket the customer cancelled.
    cancelledUploads_ = uploads_;
    if (uploadReply_) {
        uploadReply_->abort();
    }
}

void ZendeskController::handleUploadAnswer(quint64 upload, const Answer& answer) {
    // This first check drops answers that arrive after the cancel.
    if (isUploadCancelled(upload)) {
        log(QStringLiteral("Contact Support: ZendeskController: The cancelled upload's answer is dropped"));
        return;
    }
    // Checked again on delivery: the cancel may come while the call waits in the queue.
    const auto object = successObject(answer);
    if (!object) {
        tellDelegate([this, upload](auto& d) {
            if (!isUploadCancelled(upload)) {
                d.zendeskConnectionDidFail();
            }
        });
        return;
    }
    // The token may be none, and it is passed to the delegate as it is.
    tellDelegate([this, upload, token = ZendeskAnswerReader::uploadToken(*object)](auto& d) {
        if (!isUploadCancelled(upload)) {
            d.filesUploadedWithToken(token);
        }
    });
}

bool ZendeskController::createZendeskTicketWithUploadToken(
    const std::optional<QString>& uploadToken, const QString& /*name: not sent*/, const QString& email,
    const QString& title, const std::optional<QString>& description, const std::optional<QString>& company,
    const std::optional<QString>& endUserCompany, const QString& requesterType) {
    QJsonArray fields;
    const auto field = [&fields](const QString& id, const QString& value) {
        // Each custom field is sent as an object with an "id" and a "value", both as text.
        fields.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("value"), value}});
    };
    // Looks up the options stored for "tf_246855". If that field was never fetched, the tag is
    // "unknown_application".
    field(QStringLiteral("tf_246855"), zendeskFieldTagForApplicationName(applicationName()));
    // Set by setZendeskFieldTagForDeviceModelName.
    field(QStringLiteral("tf_263331"), deviceModelTag_);
    field(QStringLiteral("246871"), QStringLiteral("unknown_video_device"));
    field(QStringLiteral("263141"), requesterType);
    field(QStringLiteral("20566173"), QStringLiteral("unknow_saleschannel"));
    field(QStringLiteral("265394"), orDash(endUserCompany));
    field(QStringLiteral("465067"), orDash(company));
    field(QStringLiteral("tf_254783"), zendeskFieldTagForOSVersion());
    field(QStringLiteral("tf_246856"), applicationVersion());
    QJsonArray tags;
    // The tag is added only when the support folder was flagged as too large.
    if (supportFolderTooLarge_) {
        tags.append(QStringLiteral("logstoolarge"));
    }
    const QJsonObject request{
        {QStringLiteral("subject"), title},
        {QStringLiteral("custom_fields"), fields},
        {QStringLiteral("comment"),
         commentWith(encodeStringForPost(encodeStringForPost(description)), uploadToken)},
        {QStringLiteral("tags"), tags},
    };
    // The ticket is created with the email passed in as credentials.
    processRequest(deskURL(QStringLiteral("/api/v2/requests.json")), "POST", kJSON,
                   compact({{QStringLiteral("request"), request}}), email,
                   [this](const Answer& answer) { handleCreateAnswer(answer); });
    // The return value is always true. The outcome reaches the delegate later, through
    // handleCreateAnswer.
    return true;
}

void ZendeskController::handleCreateAnswer(const Answer& answer) {
    // Redirects are not followed, so a 3xx answer arrives here. Any 2xx or 3xx answer whose body
    // holds a request id counts as sent.
    if (answer.status >= 200 && answer.status <= 399) {
        const auto object = ZendeskAnswerReader::object(answer.data);
        if (const auto id = object ? ZendeskAnswerReader::requestID(*object) : std::nullopt) {
            tellDelegate([id = *id](auto& d) { d.zendeskTicketSentSuccessFullyWithTicketUniqueID(id); });
            return;
        }
    }
    // Every other case, including an answer without data, gets a failure text built from the
    // status.
    tellDelegate([text = creationFailureText(answer.status)](auto& d) {
        d.creationTicketFailedErrorDescription(text);
    });
}

void ZendeskController::updateZendeskTicketWithUploadToken(const std::optional<QString>& uploadToken,
                                                           const QString& ticketUniqueID,
                                                           const std::optional<QString>& comment,
                                                           const QString& email, bool isInternalNote) {
    QJsonObject body = commentWith(encodeStringForPost(comment), uploadToken);
    if (isInternalNote) {
        // "public": false is set on the comment object, which makes it an internal note.
        body.insert(QStringLiteral("public"), false);
        // An internal note's answer reaches no one: the window moves on without it.
        processRequest(deskURL(QStringLiteral("/api/v2/tickets/%1.json").arg(escapeString(ticketUniqueID))),
                       "PUT", kJSON,
                       compact({{QStringLiteral("ticket"), QJsonObject{{QStringLiteral("comment"), body}}}}),
                       email, [](const Answer&) {});
        return;
    }
    // A public comment goes to the requests path, and its answer is reported.
    processRequest(
        deskURL(QStringLiteral("/api/v2/requests/%1.json").arg(escapeString(ticketUniqueID))), "PUT", kJSON,
        compact({{QStringLiteral("request"), QJsonObject{{QStringLiteral("comment"), body}}}}), email,
        [this, ticketUniqueID](const Answer& answer) { handleUpdateAnswer(ticketUniqueID, answer); });
}

void ZendeskController::handleUpdateAnswer(const QString& ticketUniqueID, const Answer& answer) {
    if (answer.status >= 200 && answer.status <= 399) {
        if (const auto object = ZendeskAnswerReader::object(answer.data)) {
            const auto id = ZendeskAnswerReader::requestID(*object);
            // A non-negative numeric id is reported as decimal text. A text id or no id falls back
            // to the id the caller gave. For example, 42 gives "42", while "abc" gives
            // ticketUniqueID.
            const QString text = id && id->typeId() == QMetaType::LongLong && id->toLongLong() >= 0
                                     ? QString::number(id->toULongLong())
                                     : ticketUniqueID;
            tellDelegate([text](auto& d) { d.zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(text); });
            return;
        }
    }
    tellDelegate(
        [text = updateFailureText(answer.status)](auto& d) { d.updateTicketFailedErrorDescription(text); });
}

QString ZendeskController::deskWebAddress() const {
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(settings_.baseURL.host());
    // port(-1) leaves the port out of the address when the base has none.
    address.setPort(settings_.baseURL.port(-1));
    return address.toString();
}

QString ZendeskController::failureText(const QString& action, const QString& clientErrorDetail,
                                       int status) const {
    const QString head = QStringLiteral("We could not %1 your support ticket.\n\n").arg(action);
    // A 4xx answer adds the desk address for creating a ticket by hand. Example: status 422 with
    // the create wording reads "HTTP Error Code: 422" followed by the status text. Every other
    // status, including 5xx, points to collecting logs.
    if (isClientError(status)) {
        return head + clientErrorDetail.arg(status).arg(statusText(status)) +
               QStringLiteral("\n\nPlease try again or manually create a ticket on our support desk.\n") +
               deskWebAddress() + u'.';
    }
    return head + QStringLiteral("Error Code:%1 %2").arg(status).arg(statusText(status)) +
           QStringLiteral(
               "\n\nPlease try again later or choose \"Collect Logs\" and send us the logs by email.");
}

QString ZendeskController::creationFailureText(int status) const {
    // The create and update texts differ only in the action word and the wording of the
    // client-error line.
    return failureText(QStringLiteral("create"), QStringLiteral("HTTP Error Code: %1 %2"), status);
}

QString ZendeskController::updateFailureText(int status) const {
    return failureText(QStringLiteral("update"), QStringLiteral("Error Code: %1 %2"), status);
}

// ---- Utilities

QString ZendeskController::escapeString(const QString& text) {
    // toStdString yields UTF-8, so the percent-encoding works on UTF-8 bytes.
    return QString::fromStdString(qrv::percentEncode(text.toStdString()));
}

QString ZendeskController::encodeStringForPost(const std::optional<QString>& text) {
    return ZendeskText::encodeStringForPost(text);
}

QString ZendeskController::applicationName() const {
    // Read from the delegate's application info; empty without a delegate.
    return applicationInfo().value(QStringLiteral("bundleName")).toString();
}

QString ZendeskController::applicationVersion() const {
    return applicationInfo().value(QStringLiteral("bundleVersion")).toString();
}

QString ZendeskController::zendeskFieldTagForApplicationName(const QString& name) const {
    // The trimmed name is compared with each option's "name", and the first match's "value" is the
    // tag.
    const QString trimmed = ZendeskText::trimmedApplicationName(name);
    for (const auto& option : ticketFieldsInfoDict_.value(QStringLiteral("tf_246855"))) {
        if (option.value(QStringLiteral("name")).toString() == trimmed) {
            return option.value(QStringLiteral("value")).toString();
        }
    }
    return QStringLiteral("unknown_application");
}

QString ZendeskController::zendeskFieldTagForOSVersion() const {
    return ZendeskText::osTag(applicationInfo().value(QStringLiteral("macOSVersionString")).toString());
}

void ZendeskController::setZendeskFieldTagForDeviceModelName(const QString& modelName) {
    const QString tag = ZendeskText::deviceModelTag(modelName);
    // The tag is kept only when an option that has a name carries it as its value. Before the
    // "tf_263331" field has been fetched there are no options, so the tag is "unknown_device".
    for (const auto& option : ticketFieldsInfoDict_.value(QStringLiteral("tf_263331"))) {
        if (option.contains(QStringLiteral("name")) &&
            option.value(QStringLiteral("value")).toString() == tag) {
            deviceModelTag_ = tag;
            return;
        }
    }
    deviceModelTag_ = QStringLiteral("unknown_device");
}

void ZendeskController::checkConnectionToZendesk() {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Error"),
        QStringLiteral(
            "We could not connect to the Quorvel Support Desk. Check your Internet connection and your "
            "Firewall."),
        {QStringLiteral("OK")});
    // After the alert, the delegate is told synchronously.
    tellDelegateNow([](auto& d) { d.zendeskConnectionDidFail(); });
}

// ---- Command-line transport

void ZendeskController::sendCommand(const QString& command) {
    // Without a selector the output is collected and then discarded.
    sendCommand(command, QString(), nullptr);
}

void ZendeskController::sendCommand(const QString& command, const QString& directoryPath, Selector selector) {
    // Tabs become spaces before splitCommand splits the text into the program and its arguments,
    // honouring quotes.
    QStringList words = QProcess::splitCommand(QString(command).replace(u'\t', u' '));
    auto* process = new QProcess(this);
    // The buffer is shared so that the reading lambda and the completion see the same bytes.
    auto output = std::make_shared<QByteArray>();
    const auto complete = [this, process, output, selector] {
        // Disconnecting stops further signals from this process reaching the controller, so the
        // selector runs at most once per process.
        process->disconnect(this);
        process->deleteLater();
        if (selector) {
            (this->*selector)(QString::fromUtf8(*output));
        }
    };
    connect(process, &QProcess::readyReadStandardOutput, this, [process, output] {
        *output += process->readAllStandardOutput();
        // The output is kept whole for the scan: a command that says too much is stopped.
        if (output->size() > maximumAnswerBytes) {
            process->kill();
        }
    });
    connect(process, &QProcess::finished, this, [process, output, complete] {
        *output += process->readAllStandardOutput();
        complete();
    });
    connect(process, &QProcess::errorOccurred, this, [this, complete](QProcess::ProcessError error) {
        // start() reports an empty program before it returns: the selector still answers after
        // this call, as it does for every command that runs.
        if (error == QProcess::FailedToStart) {
            QMetaObject::invokeMethod(this, complete, Qt::QueuedConnection);
        }
    });
    if (!directoryPath.isEmpty()) {
        process->setWorkingDirectory(directoryPath);
    }
    // The process gets no input, and its error output is dropped, so only standard output is
    // scanned.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The timer is parented to the process, so it is cancelled if the process is deleted first. A
    // kill leads to finished, and the selector then gets whatever output was read up to that
    // point.
    QTimer::singleShot(commandTimeLimit_, process, [process] { process->kill(); });
    // An empty command leaves the program empty, which ends in FailedToStart.
    process->setProgram(words.isEmpty() ? QString() : words.takeFirst());
    process->setArguments(words);
    process->start();
}

// ---- Text scans

QString ZendeskController::valueForCurlKey(const QString& key, const QString& text, QChar endChar) const {
    const auto result = ZendeskText::valueForKey(key, text, endChar);
    // Reaching the scan's bound is only logged, and the value found up to that point is still
    // returned.
    if (result.reachedBound) {
        log(QStringLiteral("Contact Support: ZendeskController: Avoid infinite loop"));
    }
    return result.value;
}

void ZendeskController::filesUploaded(const QString& text) {
    // The token is the text between "\"token\":\"" and the next quote.
    const QString token = valueForCurlKey(QStringLiteral("\"token\":\""), text, u'"');
    tellDelegateNow([token](auto& d) { d.filesUploadedWithToken(token); });
}

void ZendeskController::ticketSent(const QString& text) {
    // The id is the text after "/api/v2/requests/" up to the next '.'.
    const QString id = valueForCurlKey(QStringLiteral("/api/v2/requests/"), text, u'.');
    tellDelegateNow([id](auto& d) { d.zendeskTicketSentSuccessFullyWithTicketUniqueID(id); });
}

void ZendeskController::requestUserVerificationWithUserUniqueIDRetrieved(const QString&) {
    // The argument is ignored, and the delegate is told at once that a new user was created.
    tellDelegateNow([](auto& d) { d.newUserCreated(); });
}
