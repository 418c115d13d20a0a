/*
 * Keeps one account's OAuth 2 state for a streaming service: access and refresh tokens, the access
 * token's expiry in seconds since 2001-01-01 UTC, a settings map of client and endpoint values,
 * and a short list of pending "state" values. A login builds a dialog URL that registers a new
 * state. The caller then checks the returned state with verifyResponseIntegrityWithID and stores
 * any code with setAuthorizeCode. A token request posts a form to the token URI, and
 * applyTokenAnswer stores what comes back. The base dialog and token calls answer nil, while the
 * Twitch, YouTube and Facebook subclasses fill the settings from webSettings() and shape their own
 * requests; mutex_ guards tokens, settings and states, and a separate mutex guards the
 * process-wide clock override.
 */
#include "QRVOAuth2Handler.h"

#include "GenerateUniqueID.h"
#include "QRVWebJSON.h"
#include "Url.h"

#include <chrono>

using nlohmann::json;

// These names serve both as keys of the settings map and as the form and query field names sent to
// the service.
const char* const ClientIDKey = "client_id";
const char* const ClientSecretKey = "client_secret";
const char* const RedirectURIKey = "redirect_uri";
const char* const ScopeKey = "scope";
const char* const ResponseTypeKey = "response_type";
const char* const StateKey = "state";
const char* const CodeKey = "code";
const char* const GrantTypeKey = "grant_type";
const char* const AccessTokenKey = "access_token";
const char* const RefreshTokenKey = "refresh_token";
const char* const ExpirationKey = "expires_in";
const char* const QRVDialogURIKey = "dialogURI";
const char* const QRVTokenURIKey = "tokenURI";
const char* const QRVApiBaseURIKey = "baseURI";

namespace {

// Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC).
constexpr double kReferenceDateOffset = 978307200.0;
// A state expires 600 seconds after it is issued, and at most 16 are kept pending.
constexpr double kStateLifetime = 600.0;
constexpr std::size_t kMaxPendingStates = 16;

std::mutex clockMutex;
// The function-local static gives one override shared by every handler; an empty function means
// the system clock is used.
std::function<double()>& clockOverride() {
    static std::function<double()> clock;
    return clock;
}

} // namespace

// The refresh token starts empty; it is set only through setRefreshToken or a token answer.
QRVOAuth2Handler::QRVOAuth2Handler(std::optional<std::string> accessToken, double expirationTimestamp)
    : accessToken_(std::move(accessToken)), expirationTimestamp_(expirationTimestamp) {}

void QRVOAuth2Handler::forgetTokens() {
    std::lock_guard lock(mutex_);
    accessToken_.reset();
    refreshToken_.reset();
    // With the system clock an expiry of 0 lies in the past, so after this the token reads as
    // invalid.
    expirationTimestamp_ = 0;
}

// Subtracting the offset turns Unix time into reference time: a Unix time of 978307200 gives 0.
// The override is called with clockMutex held, so it must not call setClock or
// currentReferenceTime itself, because the mutex is not recursive.
double QRVOAuth2Handler::currentReferenceTime() {
    {
        std::lock_guard lock(clockMutex);
        if (clockOverride()) {
            return clockOverride()();
        }
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kReferenceDateOffset;
}

void QRVOAuth2Handler::setClock(std::function<double()> clock) {
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(clock);
}

// Seconds left before expiry, negative once past: an expiry of 1000 at reference time 940 gives
// 60, and the token counts as valid while this stays above 0.
double QRVOAuth2Handler::tokenTimeoutWithDateTimestamp(double expirationTimestamp) {
    return expirationTimestamp - currentReferenceTime();
}

bool QRVOAuth2Handler::isTokenStillValidWithDateTimestamp(double expirationTimestamp) {
    return tokenTimeoutWithDateTimestamp(expirationTimestamp) > 0;
}

bool QRVOAuth2Handler::isTokenStillValid() const {
    return isTokenStillValidWithDateTimestamp(accessTokenExpirationTimestamp());
}

double QRVOAuth2Handler::tokenTimeout() const {
    return tokenTimeoutWithDateTimestamp(accessTokenExpirationTimestamp());
}

// The caller holds mutex_. Entries are dropped from the front while the front one is 600 seconds
// old or more, or while more than 16 remain. Example: states issued at 0 and 100 and checked at
// 650 lose only the first, since 650 - 100 = 550.
void QRVOAuth2Handler::dropExpiredStates(double now) {
    while (!requestIdentifiers_.empty() && (now - requestIdentifiers_.front().created >= kStateLifetime ||
                                            requestIdentifiers_.size() > kMaxPendingStates)) {
        requestIdentifiers_.pop_front();
    }
}

QRVQueryItem QRVOAuth2Handler::stateQueryItem() {
    const std::string id = GenerateUniqueID::generateUniqueID();
    // The time is read before taking mutex_, so clockMutex and mutex_ are never held together.
    const double now = currentReferenceTime();
    std::lock_guard lock(mutex_);
    requestIdentifiers_.push_back({id, now});
    dropExpiredStates(now);
    return {StateKey, id};
}

// A match is erased, so each state value is accepted only once; a repeated or expired value
// answers false.
bool QRVOAuth2Handler::verifyResponseIntegrityWithID(const std::string& state) {
    const double now = currentReferenceTime();
    std::lock_guard lock(mutex_);
    dropExpiredStates(now);
    for (auto it = requestIdentifiers_.begin(); it != requestIdentifiers_.end(); ++it) {
        if (it->value == state) {
            requestIdentifiers_.erase(it);
            return true;
        }
    }
    return false;
}

// The base handler has no dialog; it and the token calls below answer nil through the queue, and
// revoking does nothing.
std::optional<std::string> QRVOAuth2Handler::dialogRequest() {
    return std::nullopt;
}

void QRVOAuth2Handler::requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler) {
    completeWithNil(std::move(completionHandler));
}

void QRVOAuth2Handler::requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler) {
    completeWithNil(std::move(completionHandler));
}

void QRVOAuth2Handler::requestRevokeAccessToken() {}

std::optional<std::string> QRVOAuth2Handler::accessToken() const {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

void QRVOAuth2Handler::setAccessToken(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(value);
}

std::optional<std::string> QRVOAuth2Handler::refreshToken() const {
    std::lock_guard lock(mutex_);
    return refreshToken_;
}

void QRVOAuth2Handler::setRefreshToken(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    refreshToken_ = std::move(value);
}

double QRVOAuth2Handler::accessTokenExpirationTimestamp() const {
    std::lock_guard lock(mutex_);
    return expirationTimestamp_;
}

void QRVOAuth2Handler::setAccessTokenExpirationTimestamp(double value) {
    std::lock_guard lock(mutex_);
    expirationTimestamp_ = value;
}

QRVOAuth2Handler::Settings QRVOAuth2Handler::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void QRVOAuth2Handler::setSettings(Settings value) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(value);
}

// Copies the pending values front first, without their issue times.
std::vector<std::string> QRVOAuth2Handler::requestIdentifiers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : requestIdentifiers_) {
        out.push_back(s.value);
    }
    return out;
}

// Returns false, changing nothing, when the answer lacks a non-empty "access_token". A missing
// "expires_in" counts as 0, so the new token expires at once, and an answer without a refresh
// token keeps the stored one. Example: expires_in 3600 at reference time 1000 sets the expiry to
// 4600.
bool QRVOAuth2Handler::applyTokenAnswer(const json& answer) {
    auto access = qrv::webjson::string(answer, AccessTokenKey);
    if (!access || access->empty()) {
        return false;
    }
    const double lifetime = qrv::webjson::number(answer, ExpirationKey).value_or(0);
    auto refresh = qrv::webjson::string(answer, RefreshTokenKey);
    const double now = currentReferenceTime();
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(access);
    expirationTimestamp_ = now + lifetime;
    if (refresh && !refresh->empty()) {
        refreshToken_ = std::move(refresh);
    }
    return true;
}

// A missing key reads as an empty string, so the empty checks below treat unset and empty settings
// alike.
std::string QRVOAuth2Handler::setting(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = settings_.find(key);
    return it == settings_.end() ? std::string() : it->second;
}

void QRVOAuth2Handler::completeWithNil(JSONCompletion completionHandler) {
    asyncOnQueue([completionHandler = std::move(completionHandler)] {
        if (completionHandler) {
            completionHandler(std::nullopt);
        }
    });
}

// The message is logged inside the queued task, so the log line comes just before the nil
// completion.
void QRVOAuth2Handler::failWithMessage(const std::string& message, JSONCompletion completionHandler) {
    asyncOnQueue([this, message, completionHandler = std::move(completionHandler)] {
        logger().debugWithMessage(message, description());
        if (completionHandler) {
            completionHandler(std::nullopt);
        }
    });
}

void QRVOAuth2Handler::postTokenRequest(const std::vector<QRVQueryItem>& items,
                                        JSONCompletion completionHandler) {
    // On success the caller gets the raw token answer after its values are stored; an answer
    // without an access token becomes nil, and no answer stays nil.
    requestFormWithURL(setting(QRVTokenURIKey), items,
                       [this, completionHandler = std::move(completionHandler)](std::optional<json> answer) {
                           // An error answer (a 403 reaches us too) is a failed request, not tokens.
                           if (answer && !applyTokenAnswer(*answer)) {
                               logger().debugWithMessage("No access token in response", description());
                               answer.reset();
                           }
                           if (completionHandler) {
                               completionHandler(std::move(answer));
                           }
                       });
}

// Both the dialog URI and the client ID must be set and the URI must parse, or the result is nil.
// The query is set to exactly these five items, so any query in the configured dialog URI is
// dropped. The last item registers a fresh state, which the redirect must bring back within 600
// seconds and while it is among the 16 newest.
std::optional<std::string> QRVOAuth2Handler::dialogRequestWithResponseType(const std::string& responseType) {
    const std::string dialog = setting(QRVDialogURIKey);
    const std::string clientID = setting(ClientIDKey);
    if (dialog.empty() || clientID.empty()) {
        return std::nullopt;
    }
    auto url = qrv::Url::parse(dialog);
    if (!url) {
        return std::nullopt;
    }
    qrv::UrlComponents c = qrv::UrlComponents::from(*url);
    c.query = encodeQueryItems({{ClientIDKey, clientID},
                                {RedirectURIKey, setting(RedirectURIKey)},
                                {ResponseTypeKey, responseType},
                                {ScopeKey, setting(ScopeKey)},
                                stateQueryItem()});
    return c.string();
}

std::optional<std::string> QRVCodeGrantOAuth2Handler::authorizeCode() const {
    std::lock_guard lock(codeMutex_);
    return authorizeCode_;
}

void QRVCodeGrantOAuth2Handler::setAuthorizeCode(std::optional<std::string> value) {
    std::lock_guard lock(codeMutex_);
    authorizeCode_ = std::move(value);
}

// Twitch

QRVTwitchOAuth2Handler::QRVTwitchOAuth2Handler() {
    const auto& p = webSettings().twitch;
    setSettings({{ClientIDKey, p.clientID},
                 {ClientSecretKey, p.clientSecret},
                 {RedirectURIKey, p.redirectURI},
                 {ScopeKey, "user:edit user:read:email channel_editor"},
                 {QRVDialogURIKey, p.dialogURI},
                 {QRVTokenURIKey, p.tokenURI}});
}

std::optional<std::string> QRVTwitchOAuth2Handler::dialogRequest() {
    return dialogRequestWithResponseType("code");
}

// Needs the client ID, the secret and a non-empty authorize code, or it answers nil on the queue
// with a log line; the exchange also repeats the scope.
void QRVTwitchOAuth2Handler::requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler) {
    const auto code = authorizeCode();
    if (setting(ClientIDKey).empty() || setting(ClientSecretKey).empty() || !code || code->empty()) {
        failWithMessage("No Authorize code", std::move(completionHandler));
        return;
    }
    postTokenRequest({{ClientIDKey, setting(ClientIDKey)},
                      {RedirectURIKey, setting(RedirectURIKey)},
                      {ClientSecretKey, setting(ClientSecretKey)},
                      {ScopeKey, setting(ScopeKey)},
                      {GrantTypeKey, "authorization_code"},
                      {CodeKey, *code}},
                     std::move(completionHandler));
}

// The client ID and secret are checked before the refresh token; any failure answers nil on the
// queue with a log line.
void QRVTwitchOAuth2Handler::requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler) {
    if (setting(ClientIDKey).empty() || setting(ClientSecretKey).empty()) {
        failWithMessage("No client ID", std::move(completionHandler));
        return;
    }
    const auto refresh = refreshToken();
    if (!refresh || refresh->empty()) {
        failWithMessage("No refresh token", std::move(completionHandler));
        return;
    }
    postTokenRequest({{ClientIDKey, setting(ClientIDKey)},
                      {ClientSecretKey, setting(ClientSecretKey)},
                      {RefreshTokenKey, *refresh},
                      {GrantTypeKey, "refresh_token"}},
                     std::move(completionHandler));
}

// YouTube

QRVYoutubeOAuth2Handler::QRVYoutubeOAuth2Handler() {
    const auto& p = webSettings().youtube;
    setSettings({{ClientIDKey, p.clientID},
                 {ClientSecretKey, p.clientSecret},
                 {RedirectURIKey, p.redirectURI},
                 {ScopeKey, "profile https://www.googleapis.com/auth/youtube"},
                 {QRVDialogURIKey, p.dialogURI},
                 {QRVTokenURIKey, p.tokenURI}});
}

std::optional<std::string> QRVYoutubeOAuth2Handler::dialogRequest() {
    return dialogRequestWithResponseType("code");
}

// The same exchange as Twitch without the scope, except that it also registers and sends a new
// state value, which takes one of the 16 pending places.
void QRVYoutubeOAuth2Handler::requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler) {
    const auto code = authorizeCode();
    if (setting(ClientIDKey).empty() || setting(ClientSecretKey).empty() || !code || code->empty()) {
        failWithMessage("No client ID or authorize code", std::move(completionHandler));
        return;
    }
    postTokenRequest({{ClientIDKey, setting(ClientIDKey)},
                      {RedirectURIKey, setting(RedirectURIKey)},
                      {ClientSecretKey, setting(ClientSecretKey)},
                      {GrantTypeKey, "authorization_code"},
                      {CodeKey, *code},
                      stateQueryItem()},
                     std::move(completionHandler));
}

void QRVYoutubeOAuth2Handler::requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler) {
    if (setting(ClientIDKey).empty() || setting(ClientSecretKey).empty()) {
        failWithMessage("No client ID", std::move(completionHandler));
        return;
    }
    const auto refresh = refreshToken();
    if (!refresh || refresh->empty()) {
        failWithMessage("No refresh token", std::move(completionHandler));
        return;
    }
    postTokenRequest({{ClientIDKey, setting(ClientIDKey)},
                      {RefreshTokenKey, *refresh},
                      {ClientSecretKey, setting(ClientSecretKey)},
                      {GrantTypeKey, "refresh_token"}},
                     std::move(completionHandler));
}

// YouTube's revoke URI comes from webSettings() rather than the settings map; the token is posted
// as a form and any answer is ignored. Without a token or a URI, only a log line is queued.
void QRVYoutubeOAuth2Handler::requestRevokeAccessToken() {
    const auto token = accessToken();
    const std::string revokeURI = webSettings().youtube.revokeURI;
    if (!token || token->empty() || revokeURI.empty()) {
        asyncOnQueue([this] { logger().debugWithMessage("No access token", description()); });
        return;
    }
    requestFormWithURL(revokeURI, {{"token", *token}}, nullptr);
}

// Facebook

QRVFacebookOAuth2Handler::QRVFacebookOAuth2Handler() {
    // Unlike the other handlers, this one also stores the API base, which revoking uses.
    const auto& p = webSettings().facebook;
    setSettings(
        {{ClientIDKey, p.clientID},
         {ClientSecretKey, p.clientSecret},
         {RedirectURIKey, p.redirectURI},
         {ScopeKey, "user_status publish_video pages_show_list manage_pages user_events publish_to_groups"},
         {QRVDialogURIKey, p.dialogURI},
         {QRVTokenURIKey, p.tokenURI},
         {QRVApiBaseURIKey, p.apiBaseURI}});
}

// Response type "token" asks for the access token in the redirect itself, so the dialog needs no
// later code exchange.
std::optional<std::string> QRVFacebookOAuth2Handler::dialogRequest() {
    return dialogRequestWithResponseType("token");
}

// Revoking deletes the app's permissions at "/me/permissions" with the token as bearer, and the
// answer is ignored; without a token or an API base, only a log line is queued.
void QRVFacebookOAuth2Handler::requestRevokeAccessToken() {
    const auto token = accessToken();
    const std::string base = setting(QRVApiBaseURIKey);
    if (!token || token->empty() || base.empty()) {
        asyncOnQueue([this] { logger().debugWithMessage("No access token", description()); });
        return;
    }
    QRVWebRequest r;
    r.url = base + "/me/permissions";
    r.method = "DELETE";
    r.headers.push_back("Authorization: Bearer " + *token);
    performRequest(std::move(r), nullptr);
}
