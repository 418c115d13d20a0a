/*
 * Probes a preset's server by building a throwaway base engine on it and reporting one server
 * connection state through the completion. A missing handler does nothing, and a preset without a
 * URL answers ServerFailed at once. Otherwise the engine's own probe runs, and the engine stays
 * alive until its queued step has run.
 */
#include "QRVBaseStreamingEngine.h"

void QRVBaseStreamingEngine::getServerConnectionStateWithStreamingPreset(
    std::shared_ptr<QRVStreamingPreset> preset, std::function<void(int32_t)> completionHandler) {
    if (!completionHandler) {
        return;
    }
    if (!preset || !preset->url() || preset->url()->absoluteString().empty()) {
        completionHandler(ServerFailed);
        return;
    }
    auto engine = std::make_shared<QRVBaseStreamingEngine>(std::move(preset));
    engine->getConnectionStateWithCompletionHandler(std::move(completionHandler));
}

void QRVBaseStreamingEngine::getConnectionStateWithCompletionHandler(
    std::function<void(int32_t)> completionHandler) {
    if (!completionHandler) {
        return;
    }
    auto preset = streamingPreset();
    if (preset && preset->needsToFetchURL()) {
        completionHandler(ServerConnected);
        return;
    }
    bool setUp = false;
    // This path is never a web one, because those presets returned at 318. The plain-server set-up
    // completes on this thread, so setUp is set before the next line.
    setupWithCompletionHandler([&setUp](bool ok) { setUp = ok; });
    if (!setUp) {
        completionHandler(ServerFailed);
        return;
    }
    start();
    // The serial queue runs this after any work start() queued, so the state and connection state
    // read here reflect it.
    streamingQueue().async([self = shared_from_this(), completionHandler] {
        if (self->isStreaming()) {
            self->finish();
        }
        completionHandler(self->serverConnectionState());
    });
}
