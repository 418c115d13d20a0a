#pragma once

#include "QRVExport.h"
#include "QRVQueryHandler.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Names of the OAuth2 settings and request parameters.
QRV_EXPORT extern const char* const ClientIDKey;      // "client_id"
QRV_EXPORT extern const char* const ClientSecretKey;  // "client_secret"
QRV_EXPORT extern const char* const RedirectURIKey;   // "redirect_uri"
QRV_EXPORT extern const char* const ScopeKey;         // "scope"
QRV_EXPORT extern const char* const ResponseTypeKey;  // "response_type"
QRV_EXPORT extern const char* const StateKey;         // "state"
QRV_EXPORT extern const char* const CodeKey;          // "code"
QRV_EXPORT extern const char* const GrantTypeKey;     // "grant_type"
QRV_EXPORT extern const char* const AccessTokenKey;   // "access_token"
QRV_EXPORT extern const char* const RefreshTokenKey;  // "refresh_token"
QRV_EXPORT extern const char* const ExpirationKey;    // "expires_in"
QRV_EXPORT extern const char* const QRVDialogURIKey;  // "dialogURI"
QRV_EXPORT extern const char* const QRVTokenURIKey;   // "tokenURI"
QRV_EXPORT extern const char* const QRVApiBaseURIKey; // "baseURI"

// One account's tokens and one platform's OAuth2 client settings. Token requests are
// form-encoded POSTs; their completions run on the request queue. A renewal or code exchange
// whose answer carries a string "access_token" stores the new tokens in the handler before the
// completion runs (an answer without "refresh_token" keeps the old one); any other answer is a
// failed request and completes with nil.
//
// Expiries are seconds since 2001-01-01 00:00 UTC.
class QRV_EXPORT QRVOAuth2Handler : public QRVQueryHandler {
public:
    using Settings = std::map<std::string, std::string>;

    QRVOAuth2Handler() = default;
    QRVOAuth2Handler(std::optional<std::string> accessToken, double expirationTimestamp);

    std::string description() const override { return "QRVOAuth2Handler"; }

    void forgetTokens();

    // The clock of every expiry decision: seconds since the reference date. Tests replace it;
    // an empty function restores the system clock.
    static double currentReferenceTime();
    static void setClock(std::function<double()> clock);

    static double tokenTimeoutWithDateTimestamp(double expirationTimestamp);
    static bool isTokenStillValidWithDateTimestamp(double expirationTimestamp);
    bool isTokenStillValid() const;
    double tokenTimeout() const;

    // A "state" item with a new identifier, remembered until answered (at most 16 are kept,
    // each for 10 minutes).
    QRVQueryItem stateQueryItem();
    // True once for a remembered, unexpired state value.
    bool verifyResponseIntegrityWithID(const std::string& state);

    // The address of the authorisation dialog (to open in a browser, GET), or nil.
    virtual std::optional<std::string> dialogRequest();
    virtual void requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler);
    virtual void requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler);
    virtual void requestRevokeAccessToken();

    std::optional<std::string> accessToken() const;
    void setAccessToken(std::optional<std::string> value);
    std::optional<std::string> refreshToken() const;
    void setRefreshToken(std::optional<std::string> value);
    double accessTokenExpirationTimestamp() const;
    void setAccessTokenExpirationTimestamp(double value);
    Settings settings() const;
    void setSettings(Settings value);
    std::vector<std::string> requestIdentifiers() const;

    // The new access token, its expiry (now + "expires_in"; now when absent) and the refresh
    // token if present; false, with the handler unchanged, when the answer has no string
    // "access_token".
    bool applyTokenAnswer(const nlohmann::json& answer);

protected:
    std::string setting(const std::string& key) const;
    // Completes with nil on the request queue after the debug line `message`.
    void failWithMessage(const std::string& message, JSONCompletion completionHandler);
    void completeWithNil(JSONCompletion completionHandler);
    // Posts a token request and applies a good answer before the completion.
    void postTokenRequest(const std::vector<QRVQueryItem>& items, JSONCompletion completionHandler);
    std::optional<std::string> dialogRequestWithResponseType(const std::string& responseType);

private:
    struct PendingState {
        std::string value;
        double created;
    };
    void dropExpiredStates(double now);

    mutable std::mutex mutex_;
    std::optional<std::string> accessToken_;
    std::optional<std::string> refreshToken_;
    double expirationTimestamp_ = 0;
    Settings settings_;
    std::deque<PendingState> requestIdentifiers_;
};

// A handler whose dialog answers with a code that is then exchanged for tokens.
class QRV_EXPORT QRVCodeGrantOAuth2Handler : public QRVOAuth2Handler {
public:
    std::optional<std::string> authorizeCode() const;
    void setAuthorizeCode(std::optional<std::string> value);

private:
    mutable std::mutex codeMutex_;
    std::optional<std::string> authorizeCode_;
};

class QRV_EXPORT QRVTwitchOAuth2Handler : public QRVCodeGrantOAuth2Handler {
public:
    QRVTwitchOAuth2Handler();
    std::string description() const override { return "QRVTwitchOAuth2Handler"; }
    std::optional<std::string> dialogRequest() override;
    void requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler) override;
    void requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler) override;
    void requestRevokeAccessToken() override {}
};

class QRV_EXPORT QRVYoutubeOAuth2Handler : public QRVCodeGrantOAuth2Handler {
public:
    QRVYoutubeOAuth2Handler();
    std::string description() const override { return "QRVYoutubeOAuth2Handler"; }
    std::optional<std::string> dialogRequest() override;
    void requestAccessTokenWithCompletionHandler(JSONCompletion completionHandler) override;
    void requestRefreshTokenWithCompletionHandler(JSONCompletion completionHandler) override;
    void requestRevokeAccessToken() override;
};

// Facebook's dialog answers with the access token itself (the implicit flow, which the
// platform no longer recommends): there is no code exchange and no renewal.
class QRV_EXPORT QRVFacebookOAuth2Handler : public QRVOAuth2Handler {
public:
    QRVFacebookOAuth2Handler();
    std::string description() const override { return "QRVFacebookOAuth2Handler"; }
    std::optional<std::string> dialogRequest() override;
    void requestRevokeAccessToken() override;
};
