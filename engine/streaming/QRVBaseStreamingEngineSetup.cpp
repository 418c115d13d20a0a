// Set-up of an engine's destination: plain servers here; platforms whose address comes from
// their web API below.
#include "QRVBaseStreamingEngine.h"

// Runs synchronously: on each path, completionHandler is called exactly once before return, so
// callers can capture the result in a local. A stream key is demanded only when the preset does
// not fetch its URL and the protocol is not SRT. The final answer is whatever setupWithURL
// returns.
void QRVBaseStreamingEngine::setupWithCompletionHandler(CompletionHandler completionHandler) {
    auto preset = streamingPreset();
    if (!preset) {
        sendMessage("You did not pass a streaming preset...", 0, true);
        completionHandler(false);
        return;
    }
    setState(StateSettingUp);
    if (!preset->needsToFetchURL() && protocol() != QRVStreamingProtocolSRT) {
        const auto key = preset->streamKey();
        if (!key || key->empty()) {
            sendMessage("Stream Key is missing. Set it up in the Sendaro Application.", 0, true);
            completionHandler(false);
            return;
        }
    }
    const auto destination = url();
    if (!destination) {
        sendMessage("URL not provided", 0, true);
        completionHandler(false);
        return;
    }
    completionHandler(setupWithURL(destination));
}

// A viewer link is offered only for presets with a fixed URL that carry both an auth login and an
// auth password.
std::optional<std::string> QRVBaseStreamingEngine::browserURLString() const {
    auto p = streamingPreset();
    if (!p || p->needsToFetchURL()) {
        return std::nullopt;
    }
    if (p->authLogin() && p->authPassword()) {
        return viewerURLString();
    }
    return std::nullopt;
}
