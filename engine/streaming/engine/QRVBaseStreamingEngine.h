#pragma once

#include "CoreMedia.h"
#include "LiveSecrets.h"
#include "QRVExport.h"
#include "QRVStreamingPreset.h"
#include "SerialQueue.h"
#include "Url.h"
#include "web/QRVClientApiHandler.h"
#include "web/QRVQueryHandler.h"
#include "web/QRVYoutubeClientApiHandler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QRVBaseStreamingEngine;

// Receiver of everything an engine reports, on whatever thread the engine is on at that moment.
class QRV_EXPORT QRVStreamingEngineDelegate {
public:
    virtual ~QRVStreamingEngineDelegate() = default;
    // level: a MessageLevel (0 failure, 1 warning, 2 progress, 3 token renewal); show asks to
    // show it to the user.
    virtual void streamingEngine(QRVBaseStreamingEngine* engine, const std::string& message, int level,
                                 bool show) = 0;
    // The header was written and streaming begins.
    virtual void didStartStreamingEngine(QRVBaseStreamingEngine*) {}
    // The trailer step ended.
    virtual void didStopStreamingEngine(QRVBaseStreamingEngine*) {}
    // Where viewers find the stream. The text may hold the stream key: treat it as a secret.
    virtual void streamAvailableAtURL(const std::optional<std::string>&) {}
};

// The publisher of one streaming preset: buffer queues per media kind, a serial streaming queue
// on which all output work runs, the streaming loop that drains the queues into the output, a
// once-a-second throughput timer, GOP dropping, and reports to a delegate. The output itself
// (open, write, close) belongs to a subclass, which overrides the hooks below.
//
// Engines live in std::shared_ptr (make them with std::make_shared): queued steps keep their
// engine alive until they have run. The delegate is held weakly.
//
// For destinations whose address comes from a platform's web API the engine is also the log
// receiver of its web clients and the error receiver of the YouTube client.
class QRV_EXPORT QRVBaseStreamingEngine : public std::enable_shared_from_this<QRVBaseStreamingEngine>,
                                          public QRVQueryHandlerDelegate,
                                          public QRVYoutubeClientApiHandlerDelegate {
public:
    enum State : int32_t {
        StateIdle = 0,
        StateSettingUp = 1,
        StateReady = 2,
        StateStreaming = 3,
        StateReconnecting = 4,
        StateStopping = 6,
        StateStopped = 7,
    };
    enum ServerConnectionState : int32_t {
        ServerHeaderFailed = 0,
        ServerConnected = 1,
        ServerRefused = 2,
        ServerFailed = 3,
        ServerTimedOut = 4,
    };
    // Levels of the messages sent to the delegate.
    enum MessageLevel : int {
        MessageFailure = 0,
        MessageWarning = 1,
        MessageProgress = 2,
        MessageTokenRenewal = 3,
    };
    using CompletionHandler = std::function<void(bool)>;

    QRVBaseStreamingEngine();
    explicit QRVBaseStreamingEngine(std::shared_ptr<QRVStreamingPreset> preset);
    virtual ~QRVBaseStreamingEngine();

    QRVBaseStreamingEngine(const QRVBaseStreamingEngine&) = delete;
    QRVBaseStreamingEngine& operator=(const QRVBaseStreamingEngine&) = delete;

    static std::shared_ptr<QRVBaseStreamingEngine>
    initWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset);

    // Properties.
    std::shared_ptr<QRVStreamingPreset> streamingPreset() const;
    void setStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset);
    double autoReconnectInterval() const { return _autoReconnectInterval.load(); }
    void setAutoReconnectInterval(double seconds) { _autoReconnectInterval = seconds; }
    double sourceFramerate() const { return _sourceFramerate.load(); }
    void setSourceFramerate(double v) { _sourceFramerate = v; }
    unsigned sourceWidth() const { return _sourceWidth.load(); }
    void setSourceWidth(unsigned v) { _sourceWidth = v; }
    unsigned sourceHeight() const { return _sourceHeight.load(); }
    void setSourceHeight(unsigned v) { _sourceHeight = v; }
    unsigned sourceSamplerate() const { return _sourceSamplerate.load(); }
    void setSourceSamplerate(unsigned v) { _sourceSamplerate = v; }
    unsigned videoBitrate() const { return _videoBitrate.load(); }
    void setVideoBitrate(unsigned v) { _videoBitrate = v; }
    unsigned audioBitrate() const { return _audioBitrate.load(); }
    void setAudioBitrate(unsigned v) { _audioBitrate = v; }
    std::shared_ptr<QRVStreamingEngineDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QRVStreamingEngineDelegate> delegate);
    std::optional<std::string> eventName() const;
    void setEventName(std::optional<std::string> v);
    std::optional<std::string> eventDescription() const;
    void setEventDescription(std::optional<std::string> v);
    // The URL given to setupWithURL.
    void setUrl(std::optional<qrv::Url> url);
    std::optional<qrv::Url> setupURL() const;

    int32_t state() const { return _state.load(); }
    int32_t serverConnectionState() const { return _serverConnectionState.load(); }
    uint64_t bytesOutPerSecond() const { return _bytesOutPerSecond.load(); }
    double ratioEncoderOutputRealOutput() const { return _ratioEncoderOutputRealOutput.load(); }
    uint64_t dropGOPCount() const { return _dropGOPCount.load(); }
    bool isStreaming() const { return state() == StateStreaming; }

    // Values taken from the preset, else from the source.
    unsigned videoWidth() const;
    unsigned videoHeight() const;
    double videoFramerate() const;
    unsigned audioSamplerate() const;
    std::string uniqueID() const;
    virtual qrv::plist::Dict muxerSettings() const;
    // protocolFromURL of url(): 0 rtmp, 1 rtmps, 2 rtsp, 10 srt, -1 otherwise.
    int32_t protocol() const;

    // The destination: the preset's URL with the preset's login and password as its userinfo
    // (when both are set) and, for a YouTube backup server, the query "backup=1". Subclasses add
    // the stream key.
    virtual std::optional<qrv::Url> url() const;
    // The destination as messages may show it: no userinfo, SRT passphrase and stream id masked,
    // the stream key masked by secureLogStreamKey.
    std::optional<std::string> safeURLString() const;
    // The stream key with all but its last max(min(L − 1, 6) − 1, 0) characters as "*".
    std::string secureLogStreamKey() const;
    // The preset's URL and stream key joined with "/". Holds the clear key.
    std::optional<std::string> viewerURLString() const;
    std::optional<std::string> browserURLString() const;

    // Media input, from any thread. Only the streaming state lets buffers in.
    virtual void appendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer);
    virtual void appendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer, size_t index);
    virtual void appendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer);
    void encoderDidEncodeSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer, size_t trackIndex);

    // Buffer level: 2 s of media is a full buffer.
    double videoBufferedDuration() const;
    double audioBufferedDuration() const;
    double bufferUsage() const;
    bool isBufferFull() const;

    // Output hooks that subclasses fill. The base start, close and send operations do nothing.
    virtual void start() {}
    virtual void close() {}
    virtual void sendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>&) {}
    virtual void sendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>&) {}
    virtual void sendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>&) {}
    // Removes the oldest group of pictures: the video head and the video buffers after it up to
    // the next sync sample, then the audio and caption buffers older than the new video head.
    // Nothing when no later sync sample is queued. Counts each drop.
    virtual void dropNextGOP();
    // Stores the URL and sets state 2; the base answers false (the subclass answers for itself).
    virtual bool setupWithURL(const std::optional<qrv::Url>& url);

    // Life cycle.
    virtual void stop();
    virtual void finish();
    void resetBufferQueues();
    virtual void reconnect();
    void startStreamThread();
    void startPerformanceTimer();
    void stopPerformanceTimer();
    // One firing of the throughput timer; public so that tests can drive it.
    void performanceTick();
    void dropGOPWithNumberOfIteration(unsigned n);

    // Set-up of the destination. The plain-server path completes at once on the caller's thread;
    // the web path completes on the web clients' request queue.
    virtual void setupWithCompletionHandler(CompletionHandler completionHandler);
    // Renews the account's token when it has expired (saving the preset), then fetches the stream
    // information. Every exit completes, and clears the waiting flag.
    void setupWebStreamingServiceWithCompletionHandler(CompletionHandler completionHandler);
    // Asks the platform for the ingest address and stream key of the preset's event and stores
    // them in the preset. A fetch started while another is outstanding completes with NO at once.
    void fetchStreamInfosWithCompletionHandler(CompletionHandler completionHandler);
    void didFindStreamInfos();
    void didFindUserInfos();
    bool isWaitingForWebApiResponse() const { return _waitingForWebApiResponse.load(); }
    // The web client made by the last web set-up (none before).
    std::shared_ptr<QRVClientApiHandler> urlProviderClient() const;

    // Web clients' reports and API errors, forwarded to the delegate.
    void message(const std::string& message, const std::string& caller, int level, bool show) override;
    void didFindApiError(const nlohmann::json& error) override;

    // Connection test of this engine's preset; the completion gets the server connection state
    // exactly once. The base engine opens nothing: ServerConnected for a preset whose address
    // comes from a web platform, ServerFailed otherwise.
    virtual void getConnectionStateWithCompletionHandler(std::function<void(int32_t)> completionHandler);
    static void getServerConnectionStateWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset,
                                                            std::function<void(int32_t)> completionHandler);

    // value / timescale is the frame rate; common rates map to exact NTSC or integer values.
    static qrv::CMTime CMTimeForFrameRate(double rate);

    // Sends a report to the delegate, if there is one, masked with every live engine's secrets.
    void sendMessage(const std::string& message, int level, bool show);

    // The serial queue of this engine's output work.
    qrv::SerialQueue& streamingQueue() { return *_streamingQueue; }

protected:
    // The set-up's own replacement of the output with one for `url`: setupWithURL, unless a
    // subclass asks first whether a host's setupWithURL may replace it.
    virtual bool replaceOutput(const std::optional<qrv::Url>& url) { return setupWithURL(url); }
    // Changes the state and wakes the streaming loop.
    void setState(int32_t state);
    // Changes the state only from `expected` (a state another thread may change meanwhile,
    // such as a stop); answers whether it did.
    bool changeState(int32_t expected, int32_t state);
    void setServerConnectionState(int32_t state) { _serverConnectionState = state; }
    void addBytesWritten(uint64_t n) { _bytesCount += n; }

    std::shared_ptr<qrv::BufferQueue> videoBufferQueue() const;
    std::shared_ptr<qrv::BufferQueue> audioBufferQueue(size_t index) const;
    size_t audioBufferQueueCount() const;
    std::shared_ptr<qrv::BufferQueue> ccBufferQueue() const;
    void setVideoBufferQueue(std::shared_ptr<qrv::BufferQueue> queue);
    void setAudioBufferQueues(std::vector<std::shared_ptr<qrv::BufferQueue>> queues);
    void setCCBufferQueue(std::shared_ptr<qrv::BufferQueue> queue);

    // Wakes the streaming loop (after an append or a state change).
    void wakeStreamingLoop();

    std::atomic<int32_t> _state{StateIdle};
    std::atomic<int32_t> _serverConnectionState{ServerFailed};
    std::atomic<double> _autoReconnectInterval{0};
    std::atomic<double> _sourceFramerate{30.0};
    std::atomic<unsigned> _sourceWidth{1920};
    std::atomic<unsigned> _sourceHeight{1080};
    std::atomic<unsigned> _sourceSamplerate{16000};
    std::atomic<unsigned> _videoBitrate{100000};
    std::atomic<unsigned> _audioBitrate{100000};
    std::atomic<bool> _waitingForWebApiResponse{false};
    std::atomic<uint64_t> _bytesCount{0};
    std::atomic<uint64_t> _bytesOutPerSecond{1};
    std::atomic<uint64_t> _encoderBytesCount{0};
    std::atomic<uint64_t> _encoderBytesOutPerSecond{1};
    std::atomic<double> _ratioEncoderOutputRealOutput{0};
    std::atomic<uint64_t> _dropGOPCount{0};
    std::atomic<bool> _hasShownDropGOPWarning{false};

private:
    struct PerformanceTimer;
    static void runStreamingLoop(const std::weak_ptr<QRVBaseStreamingEngine>& weak);
    // The web client of a destination (none for others), made the engine's URL provider.
    std::shared_ptr<QRVClientApiHandler> makeURLProviderClient(const std::string& destination);
    void fetchYoutubeStreamInfos(const std::shared_ptr<QRVStreamingPreset>& preset,
                                 CompletionHandler completionHandler);
    void fetchFacebookStreamInfos(const std::shared_ptr<QRVStreamingPreset>& preset,
                                  CompletionHandler completionHandler);
    // Makes the secrets of this set-up (stream key, server password, SRT passphrase and stream
    // identifier of `destination` and of the preset's URL) masked in every line while the
    // engine lives.
    void rememberSecrets(const std::optional<qrv::Url>& destination);

    // Declared before the streaming queue so that it outlives it: a queue that finishes its
    // work while the engine goes may still log.
    qrv::LiveSecrets _liveSecrets;
    mutable std::mutex _mutex; // preset, URL, delegate, event texts, queue pointers, timer
    std::shared_ptr<QRVStreamingPreset> _streamingPreset;
    std::optional<qrv::Url> _url;
    std::weak_ptr<QRVStreamingEngineDelegate> _delegate;
    std::optional<std::string> _eventName;
    std::optional<std::string> _eventDescription;
    std::shared_ptr<qrv::BufferQueue> _videoBufferQueue;
    std::vector<std::shared_ptr<qrv::BufferQueue>> _audioBufferQueues;
    std::shared_ptr<qrv::BufferQueue> _ccBufferQueue;
    std::shared_ptr<PerformanceTimer> _performanceTimer;
    std::shared_ptr<QRVClientApiHandler> _urlProviderClient;

    std::mutex _loopMutex;
    std::condition_variable _loopWake;
    uint64_t _loopWakeups = 0;

    std::unique_ptr<qrv::SerialQueue> _streamingQueue;
};
