// Set-up of an engine's destination: plain servers from the preset, platforms through their
// web API (token renewal, then the stream information of the selected event).
#include "QRVBaseStreamingEngine.h"

#include "web/LiveBroadcast.h"
#include "web/LiveStream.h"
#include "web/QRVFacebookClientApiHandler.h"
#include "web/QRVOAuth2Handler.h"
#include "web/QRVTwitchClientApiHandler.h"

#include <cstdio>

namespace {

// Only the first "%@" is replaced, and a format without one comes back unchanged. For example,
// format1("ID: %@.", "abc") gives "ID: abc.".
std::string format1(const char* format, const std::string& value) {
    std::string out(format);
    const size_t at = out.find("%@");
    if (at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

// Works recursively. Dates become their seconds since the reference date as a plain number, data
// becomes a JSON binary value, and an unlisted type becomes null.
nlohmann::json jsonFromPlist(const qrv::plist::Value& v) {
    using Type = qrv::plist::Value::Type;
    switch (v.type()) {
    case Type::String:
        return *v.string();
    case Type::Integer:
        return v.integer()->asSigned();
    case Type::Real:
        return *v.real();
    case Type::Boolean:
        return *v.boolean();
    case Type::Date:
        return v.date()->sinceReferenceDate;
    case Type::Data:
        return nlohmann::json::binary(*v.data());
    case Type::Array: {
        auto a = nlohmann::json::array();
        for (const auto& item : *v.array()) {
            a.push_back(jsonFromPlist(item));
        }
        return a;
    }
    case Type::Dict: {
        auto o = nlohmann::json::object();
        for (const auto& entry : *v.dict()) {
            o[entry.key] = jsonFromPlist(entry.value);
        }
        return o;
    }
    }
    return nullptr;
}

// Answers nullopt both when the key is absent and when its value is not a string.
std::optional<std::string> stringEntry(const qrv::plist::Dict& d, const char* key) {
    const auto* v = d.find(key);
    if (!v || !v->string()) {
        return std::nullopt;
    }
    return *v->string();
}

// Other destinations get no handler, so an expired token on them makes the web set-up complete
// with false.
std::shared_ptr<QRVOAuth2Handler> oauthHandlerForDestination(const std::string& destination) {
    if (destination == "youtube") {
        return std::make_shared<QRVYoutubeOAuth2Handler>();
    }
    if (destination == "facebook") {
        return std::make_shared<QRVFacebookOAuth2Handler>();
    }
    if (destination == "twitch") {
        return std::make_shared<QRVTwitchOAuth2Handler>();
    }
    return nullptr;
}

} // namespace

void QRVBaseStreamingEngine::setupWithCompletionHandler(CompletionHandler completionHandler) {
    auto preset = streamingPreset();
    if (!preset) {
        // No preset leaves the state untouched. Every later failure happens after the state moved
        // to StateSettingUp.
        sendMessage("You did not pass a streaming preset...", MessageFailure, true);
        completionHandler(false);
        return;
    }
    setState(StateSettingUp);
    if (preset->needsToFetchURL()) {
        // One of the two tokens is enough: a refresh token alone can renew an expired access
        // token.
        if (!preset->accessToken() && !preset->refreshToken()) {
            sendMessage("You did not log in. Please log in Sendaro Application.", MessageFailure, true);
            completionHandler(false);
            return;
        }
        setupWebStreamingServiceWithCompletionHandler(
            [self = shared_from_this(), completionHandler = std::move(completionHandler)](bool ok) {
                completionHandler(ok && self->replaceOutput(self->url()));
            });
        return;
    }
    // SRT destinations may carry no stream key. Every other protocol needs a non-empty one.
    if (protocol() != QRVStreamingProtocolSRT) {
        const auto key = preset->streamKey();
        if (!key || key->empty()) {
            sendMessage("Stream Key is missing. Set it up in the Sendaro Application.", MessageFailure, true);
            completionHandler(false);
            return;
        }
    }
    // url() builds the destination from the preset's URL, login and password, so a preset without
    // a URL stops here.
    const auto destination = url();
    if (!destination) {
        sendMessage("URL not provided", MessageFailure, true);
        completionHandler(false);
        return;
    }
    completionHandler(replaceOutput(destination));
}

void QRVBaseStreamingEngine::setupWebStreamingServiceWithCompletionHandler(
    CompletionHandler completionHandler) {
    auto preset = streamingPreset();
    if (!preset) {
        completionHandler(false);
        return;
    }
    const std::string destination = preset->destination();
    // The client is made, and becomes the engine's URL provider, even when the encrypted check
    // below then fails.
    auto client = makeURLProviderClient(destination);
    if (preset->isEncrypted()) {
        sendMessage("Trying to use an encrypted preset", MessageFailure, true);
        completionHandler(false);
        return;
    }
    if (client) {
        client->setAccessToken(preset->accessToken());
    }
    // A token that is still valid skips renewal and goes straight to the fetch.
    if (QRVOAuth2Handler::isTokenStillValidWithDateTimestamp(preset->tokenExpirationTimestamp())) {
        fetchStreamInfosWithCompletionHandler(std::move(completionHandler));
        return;
    }
    auto oauth = oauthHandlerForDestination(destination);
    if (!oauth) {
        completionHandler(false);
        return;
    }
    // Set before the request, so a concurrent fetch sees a renewal under way and completes with
    // false. Every exit of the callback clears it.
    _waitingForWebApiResponse = true;
    // An aliasing pointer: it shares ownership of the whole engine but points at its delegate
    // base, so the handler keeps the engine alive.
    oauth->setDelegate(std::shared_ptr<QRVQueryHandlerDelegate>(shared_from_this(), this));
    oauth->setAccessToken(preset->accessToken());
    oauth->setRefreshToken(preset->refreshToken());
    oauth->requestRefreshTokenWithCompletionHandler(
        [self = shared_from_this(), weakOAuth = std::weak_ptr<QRVOAuth2Handler>(oauth), preset, client,
         completionHandler = std::move(completionHandler)](std::optional<nlohmann::json> answer) {
            auto oauth = weakOAuth.lock();
            // A missing or non-object answer, or a handler that no longer exists by the time the
            // answer arrives, counts as a failed renewal.
            if (!answer || !answer->is_object() || !oauth) {
                self->_waitingForWebApiResponse = false;
                completionHandler(false);
                return;
            }
            if (auto it = answer->find("access_token"); it != answer->end() && it->is_string()) {
                oauth->setAccessToken(it->get<std::string>());
            }
            // A missing "expires_in" stores an expiration of now, so the next set-up renews again.
            // For example, "expires_in": 3600 gives now + 3600.
            double expiresIn = 0;
            if (auto it = answer->find("expires_in"); it != answer->end() && it->is_number()) {
                expiresIn = it->get<double>();
            }
            oauth->setAccessTokenExpirationTimestamp(QRVOAuth2Handler::currentReferenceTime() + expiresIn);
            if (auto it = answer->find("refresh_token"); it != answer->end() && it->is_string()) {
                oauth->setRefreshToken(it->get<std::string>());
            }
            // The preset and the client take the new token, and the expiration is stored only
            // together with a token.
            if (auto token = oauth->accessToken()) {
                preset->setAccessToken(*token);
                preset->setTokenExpirationTimestamp(oauth->accessTokenExpirationTimestamp());
                if (client) {
                    client->setAccessToken(*token);
                }
            }
            if (auto refresh = oauth->refreshToken()) {
                preset->setRefreshToken(*refresh);
            }
            // Cleared before the fetch below, because the fetch's exchange would otherwise find
            // the flag still set and fail at once.
            self->_waitingForWebApiResponse = false;
            self->sendMessage("Access token renewed", MessageTokenRenewal, false);
            // Saves the renewed tokens so later sessions reuse them.
            preset->saveFile();
            self->fetchStreamInfosWithCompletionHandler(completionHandler);
        });
}

// YouTube clients also report API errors to the engine, and every client reports its log lines. An
// unknown destination stores null, replacing any earlier client.
std::shared_ptr<QRVClientApiHandler>
QRVBaseStreamingEngine::makeURLProviderClient(const std::string& destination) {
    std::shared_ptr<QRVClientApiHandler> client;
    if (destination == "youtube") {
        auto youtube = std::make_shared<QRVYoutubeClientApiHandler>();
        youtube->setYoutubeClientDelegate(
            std::shared_ptr<QRVYoutubeClientApiHandlerDelegate>(shared_from_this(), this));
        client = youtube;
    } else if (destination == "twitch") {
        client = std::make_shared<QRVTwitchClientApiHandler>();
    } else if (destination == "facebook") {
        client = std::make_shared<QRVFacebookClientApiHandler>();
    }
    if (client) {
        client->setDelegate(std::shared_ptr<QRVQueryHandlerDelegate>(shared_from_this(), this));
    }
    std::lock_guard lock(_mutex);
    _urlProviderClient = client;
    return client;
}

void QRVBaseStreamingEngine::fetchStreamInfosWithCompletionHandler(CompletionHandler completionHandler) {
    auto preset = streamingPreset();
    if (!preset || preset->destination().empty()) {
        completionHandler(false);
        return;
    }
    // Sets the flag and tests its previous value in one atomic step, so only one of two racing
    // callers proceeds.
    if (_waitingForWebApiResponse.exchange(true)) {
        completionHandler(false); // another fetch or renewal is under way
        return;
    }
    const std::string destination = preset->destination();
    // A fetch without a web set-up before it makes its client here, with the preset's token.
    if (!urlProviderClient()) {
        if (auto client = makeURLProviderClient(destination)) {
            client->setAccessToken(preset->accessToken());
        }
    }
    // Only Facebook and YouTube have a fetch. A Twitch client can exist, but its fetch ends here
    // as unsupported.
    if (destination == "facebook") {
        fetchFacebookStreamInfos(preset, std::move(completionHandler));
    } else if (destination == "youtube") {
        fetchYoutubeStreamInfos(preset, std::move(completionHandler));
    } else {
        sendMessage("Unsupported destination type.", MessageFailure, true);
        _waitingForWebApiResponse = false;
        completionHandler(false);
    }
}

void QRVBaseStreamingEngine::fetchFacebookStreamInfos(const std::shared_ptr<QRVStreamingPreset>& preset,
                                                      CompletionHandler completionHandler) {
    sendMessage("Creating a new Facebook live event ...", MessageProgress, false);
    auto event = preset->eventSettings();
    auto facebook = std::dynamic_pointer_cast<QRVFacebookClientApiHandler>(urlProviderClient());
    if (!event || !facebook) {
        _waitingForWebApiResponse = false;
        completionHandler(false);
        return;
    }
    // The engine's event texts override the preset's and are written back into the preset before
    // the request is built from them.
    if (auto name = eventName()) {
        event->set(QRVStreamingPresetEventTitleKey, *name);
    }
    if (auto description = eventDescription()) {
        event->set(QRVStreamingPresetEventDescriptionKey, *description);
    }
    preset->setEventSettings(event);
    facebook->startLiveStreamWithEventDictionary(
        jsonFromPlist(qrv::plist::Value(*event)),
        [self = shared_from_this(),
         completionHandler = std::move(completionHandler)](std::optional<nlohmann::json> answer) {
            if (!answer) {
                self->sendMessage("Unable to stream to facebook", MessageFailure, true);
            }
            // The set-up goes on with the address the preset holds, also after a failure.
            self->_waitingForWebApiResponse = false;
            completionHandler(true);
        });
}

void QRVBaseStreamingEngine::fetchYoutubeStreamInfos(const std::shared_ptr<QRVStreamingPreset>& preset,
                                                     CompletionHandler completionHandler) {
    sendMessage("Fetching Youtube RTMP server URL", MessageProgress, false);
    const auto event = preset->eventSettings();
    const auto broadcastID = event ? stringEntry(*event, QRVStreamingPresetEventIDKey) : std::nullopt;
    auto youtube = std::dynamic_pointer_cast<QRVYoutubeClientApiHandler>(urlProviderClient());
    // Every YouTube failure exit goes through this helper, so the waiting flag is always cleared
    // before the completion runs.
    auto fail = [self = shared_from_this()](const CompletionHandler& done) {
        self->_waitingForWebApiResponse = false;
        done(false);
    };
    if (!broadcastID || !youtube) {
        sendMessage("Missing broadcast ID. Be sure to select a broadcast in Sendaro.", MessageFailure, true);
        fail(completionHandler);
        return;
    }
    auto self = shared_from_this();
    // Last request: the stream bound to the broadcast gives the ingest address and the key.
    auto fetchStream = [self, youtube, preset, fail](std::string streamID, std::string title,
                                                     CompletionHandler done) {
        youtube->getLiveStreamsWithQueryParameters(
            {{"id", streamID}}, [self, preset, fail, title,
                                 done](std::optional<std::vector<std::shared_ptr<LiveStream>>> streams) {
                if (!streams || streams->empty()) {
                    self->sendMessage(
                        format1("No stream found for broadcast: %@. Be sure a stream is bound to the "
                                "broadcast in Youtube studio.",
                                title),
                        MessageFailure, true);
                    fail(done);
                    return;
                }
                const auto& stream = streams->front();
                // The stream key is stored before the URL, because url() and didFindStreamInfos
                // read both from the preset.
                preset->setStreamKey(stream->streamName());
                const auto& address =
                    preset->useBackupServer() ? stream->backupIngestionAddress() : stream->ingestionAddress();
                // A missing or unparseable address clears the preset's URL, and didFindStreamInfos
                // then reports that no live stream could be created.
                preset->setUrl(address ? qrv::Url::parse(*address) : std::nullopt);
                // didFindStreamInfos already tries to replace the output and clears the waiting
                // flag. The completion still gets true, and the set-up's wrapper calls
                // replaceOutput again with url().
                self->didFindStreamInfos();
                done(true);
            });
    };
    youtube->getLiveBroadcastsWithQueryParameters(
        {{"id", *broadcastID}}, [self, youtube, fail, fetchStream, broadcastID = *broadcastID,
                                 completionHandler = std::move(completionHandler)](
                                    std::optional<std::vector<std::shared_ptr<LiveBroadcast>>> broadcasts) {
            if (!broadcasts || broadcasts->empty()) {
                self->sendMessage(
                    format1("No broadcast found for ID: %@. Be sure the broadcast event is still "
                            "present in Youtube studio.",
                            broadcastID),
                    MessageFailure, true);
                fail(completionHandler);
                return;
            }
            const auto first = broadcasts->front();
            // A broadcast without a bound stream or title continues with "" for each.
            const std::string boundStreamID = first->boundStreamID().value_or("");
            const std::string title = first->title().value_or("");
            // A broadcast whose status is missing counts as not complete and uses its own bound
            // stream.
            if (first->lifeCycleStatus() != std::optional<std::string>("complete")) {
                fetchStream(boundStreamID, title, completionHandler);
                return;
            }
            // A completed event: look for its upcoming twin (same title, same bound stream).
            youtube->getLiveBroadcastsWithQueryParameters(
                {{"broadcastStatus", "upcoming"}},
                [self, fetchStream, first, boundStreamID, title,
                 completionHandler](std::optional<std::vector<std::shared_ptr<LiveBroadcast>>> upcoming) {
                    std::shared_ptr<LiveBroadcast> twin;
                    // A failed request is treated as an empty list. The match compares optionals,
                    // so two missing titles count as equal.
                    for (const auto& b : upcoming.value_or(std::vector<std::shared_ptr<LiveBroadcast>>{})) {
                        if (b->title() == first->title() && b->boundStreamID() == first->boundStreamID()) {
                            twin = b;
                            break;
                        }
                    }
                    if (!twin) {
                        self->sendMessage(
                            format1(
                                "The event (%@) has already been completed and could not find a "
                                "corresponding "
                                "upcoming event ... You may select another event in Sendaro in order to make "
                                "it work as expected.",
                                title),
                            MessageWarning, true);
                    }
                    // By the match condition a twin's bound stream ID equals boundStreamID, so
                    // both choices fetch the same stream. The search only decides whether the
                    // warning was sent.
                    fetchStream(twin ? twin->boundStreamID().value_or("") : boundStreamID, title,
                                completionHandler);
                });
        });
}

void QRVBaseStreamingEngine::didFindStreamInfos() {
    if (const auto destination = url()) {
        if (replaceOutput(destination)) {
            sendMessage("Live stream created", MessageProgress, false);
        } else {
            sendMessage("Engine needs a setup to be used", MessageFailure, true);
        }
    } else {
        sendMessage("Unable to create a live stream", MessageFailure, true);
    }
    // Cleared here as well, since this can run after the fetch's own flag handling.
    _waitingForWebApiResponse = false;
}

void QRVBaseStreamingEngine::didFindUserInfos() {
    sendMessage("Did Find user info", MessageProgress, false);
}

std::shared_ptr<QRVClientApiHandler> QRVBaseStreamingEngine::urlProviderClient() const {
    std::lock_guard lock(_mutex);
    return _urlProviderClient;
}

// The caller name is dropped: the delegate gets only the text, level and show flag.
void QRVBaseStreamingEngine::message(const std::string& message, const std::string&, int level, bool show) {
    sendMessage(message, level, show);
}

void QRVBaseStreamingEngine::didFindApiError(const nlohmann::json& error) {
    // API errors without a string "message" are not reported.
    if (auto it = error.find("message"); it != error.end() && it->is_string()) {
        sendMessage(it->get<std::string>(), MessageFailure, true);
    }
}

std::optional<std::string> QRVBaseStreamingEngine::browserURLString() const {
    auto p = streamingPreset();
    if (!p) {
        return std::nullopt;
    }
    // Among web platforms only YouTube has a browser address. It uses the current client, or a
    // fresh one just for its base string.
    if (p->needsToFetchURL()) {
        if (p->destination() != "youtube") {
            return std::nullopt;
        }
        auto youtube = std::dynamic_pointer_cast<QRVYoutubeClientApiHandler>(urlProviderClient());
        if (!youtube) {
            youtube = std::make_shared<QRVYoutubeClientApiHandler>();
        }
        const auto base = youtube->browserBaseURLString();
        const auto event = p->eventSettings();
        const auto id = event ? stringEntry(*event, QRVStreamingPresetEventIDKey) : std::nullopt;
        if (!base) {
            return std::nullopt;
        }
        // The event ID fills the base's "%@". With no selected event, "" is substituted.
        return format1(base->c_str(), id.value_or(""));
    }
    // Plain servers give an address only when both login and password are set. viewerURLString
    // holds the clear stream key.
    if (p->authLogin() && p->authPassword()) {
        return viewerURLString();
    }
    return std::nullopt;
}
