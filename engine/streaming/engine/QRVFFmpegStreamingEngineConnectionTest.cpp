#include "QRVFFmpegStreamingEngine.h"

#include "QRVFFmpegStreamingEngineInternal.h"
#include "QRVStreamingPreset.h"

#include <cerrno>
#include <chrono>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

using qrv::ffmpeg::nowNanoseconds;

namespace {

// How long a connection test may take before it answers "server not reachable".
constexpr std::chrono::seconds kConnectionTestDeadline(15);
// How long the connection test lets a server act on the header before it looks whether
// the server closed the connection.
constexpr std::chrono::milliseconds kRefusalGrace(100);

bool isClosedByPeer(int rc) {
    return rc == AVERROR(EPIPE) || rc == AVERROR(ECONNRESET) || rc == AVERROR_EOF;
}

// Calls the handler exactly once: with the answer, or with ServerFailed when the step that
// should answer is dropped without running.
class OnceCompletion {
public:
    explicit OnceCompletion(std::function<void(int32_t)> handler) : handler_(std::move(handler)) {}
    ~OnceCompletion() { operator()(QRVBaseStreamingEngine::ServerFailed); }
    void operator()(int32_t answer) {
        if (!called_.exchange(true) && handler_) {
            handler_(answer);
        }
    }

private:
    std::function<void(int32_t)> handler_;
    std::atomic<bool> called_{false};
};

} // namespace

void QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
    std::shared_ptr<QRVStreamingPreset> preset, std::function<void(int32_t)> completionHandler) {
    if (!preset || !preset->url()) {
        if (completionHandler) {
            completionHandler(ServerFailed);
        }
        return;
    }
    auto engine = std::make_shared<QRVFFmpegStreamingEngine>(std::move(preset));
    engine->getConnectionStateWithCompletionHandler(std::move(completionHandler));
}

void QRVFFmpegStreamingEngine::getConnectionStateWithCompletionHandler(
    std::function<void(int32_t)> completionHandler) {
    auto once = std::make_shared<OnceCompletion>(std::move(completionHandler));
    auto preset = streamingPreset();
    if (preset && preset->needsToFetchURL()) {
        (*once)(ServerConnected);
        return;
    }
    _deadline = nowNanoseconds() +
                std::chrono::duration_cast<std::chrono::nanoseconds>(kConnectionTestDeadline).count();
    bool setUp = false;
    setupWithCompletionHandler([&setUp](bool ok) { setUp = ok; });
    if (!setUp) {
        (*once)(ServerFailed);
        return;
    }
    start();
    streamingQueue().async(
        [self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this()), once] {
            if (self->isStreaming()) {
                // A server that refuses by closing the connection only shows it when we write
                // again: give it a moment to act on the header, then write the trailer and close,
                // and look at what those writes met.
                std::this_thread::sleep_for(kRefusalGrace);
                int rc = av_write_trailer(self->_outputFormatContext);
                self->_trailerWritten = true;
                if (!isClosedByPeer(rc) && self->_outputFormatContext->pb &&
                    !(self->_outputFormatContext->oformat->flags & AVFMT_NOFILE)) {
                    std::this_thread::sleep_for(kRefusalGrace / 2);
                    rc = avio_closep(&self->_outputFormatContext->pb);
                }
                if (isClosedByPeer(rc)) {
                    self->setServerConnectionState(ServerHeaderFailed);
                }
                self->finish();
            }
            (*once)(self->serverConnectionState());
        });
}
