#pragma once

#include "QRVBaseStreamingEngine.h"
#include "QRVEngineLifeCycle.h"
#include "VideoToolboxProfiles.h"

#include "QRVClosedCaptionsUtilities.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

// The engine that publishes through FFmpeg.
class QRV_EXPORT QRVFFmpegStreamingEngine : public QRVBaseStreamingEngine {
public:
    QRVFFmpegStreamingEngine();
    explicit QRVFFmpegStreamingEngine(std::shared_ptr<QRVStreamingPreset> preset);
    ~QRVFFmpegStreamingEngine() override;

    static std::shared_ptr<QRVFFmpegStreamingEngine>
    initWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset);

    // Connection test: sets up a throw-away engine for the preset, opens its output, writes
    // the header and answers the server connection state (0 header failed, 1 connected,
    // 2 refused or already publishing, 3 any other failure, 4 not reachable). The completion
    // runs exactly once: on the caller's thread for a preset without URL or a failed set-up,
    // else on the engine's streaming queue. An attempt ends after at most 15 s.
    static void getServerConnectionStateWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset,
                                                            std::function<void(int32_t)> completionHandler);
    void getConnectionStateWithCompletionHandler(std::function<void(int32_t)> completionHandler) override;

    // The preset's URL with the stream key appended to the path (a "?" in the key, or "%3F",
    // starts the query); SRT URLs are kept as they are.
    std::optional<qrv::Url> url() const override;
    qrv::plist::Dict muxerSettings() const override;

    // The public calls of the life cycle. Each asks QRVEngineLifeCycle's table whether the
    // engine takes it now; a refused call sends its failure report and touches nothing. None
    // waits for a report.
    //
    // A set-up is taken only between runs (a set-up asked for while a stop is on its way is
    // refused: set up again after the stop report, or from inside it).
    void setupWithCompletionHandler(CompletionHandler completionHandler) override;
    // Creates the output context and the stream descriptions; state 2. A host's call is a set-up
    // (taken only between runs); the engine's own set-ups replace the output through replaceOutput.
    bool setupWithURL(const std::optional<qrv::Url>& url) override;
    // Loads the codec parameters into the streams and queues the open step. A host's call is
    // taken only on a set-up output that no run uses yet (start prepares its own run).
    void prepare();
    // Starts a run on the output of the last set-up: each set-up gives one run.
    void start() override;
    // Ends the run with one stop report; the output keeps its connection until finish, a new
    // set-up or the engine's release.
    void stop() override;
    // A stop that also closes the output before its report; between runs it closes at once.
    void finish() override;
    void reconnect() override;
    // Frees the output; taken only between runs (a run's output is closed by finish).
    void close() override;

    void appendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) override;
    void appendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer, size_t index) override;
    void appendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) override;
    void sendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) override;
    void sendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) override;
    void sendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) override;

    bool setupCodecs();
    bool loadCodecs();
    void setAVCCFromVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer);
    void setMagicCookieFromAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer);
    void sendSCTE35PacketWithSCTE104VANCPacket(const QRVVANCPacket& packet, qrv::CMTime pts);
    // Writes one packet (consumed) while streaming.
    void sendPacket(AVPacket* packet);

    std::map<std::string, std::string> queryParameters() const;
    bool isSRTListenerMode() const;
    bool isSRTCallerMode() const;
    bool isSRTRendezvousMode() const;
    // "flv" for RTMP and RTMPS, "rtsp", "srt", else empty.
    std::string ffmpegProtocolName() const;
    // FFmpeg codec identifiers of the preset's codecs; AV_CODEC_ID_NONE (0) when there is none.
    int videoCodecID() const;
    int audioCodecID() const;

    // The answer of the interrupt callback: stop, or the connection test's deadline.
    bool shouldInterrupt();

    // The output context of the current set-up (tests look at its streams).
    const AVFormatContext* outputFormatContext() const { return _outputFormatContext; }

    // The FFmpeg profile (H.264 profile_idc) and level (ten times the H.264 level, 0 automatic)
    // of a profile-level name such as "H264_Main_AutoLevel". A name that matches no row writes
    // nothing: both out-values keep what they held.
    static void getH264FFmpegProfileFromVTProfile(const std::string& profileName, int* profile, int* level);

protected:
    bool replaceOutput(const std::optional<qrv::Url>& url) override;

private:
    bool createVideoCodecContextWithCodec(const AVCodec* codec);
    bool createAudioCodecContextWithCodec(const AVCodec* codec);
    bool createDataCodecContext();
    bool addVideoStreamWithCodec(const AVCodec* codec);
    bool addAudioStreamWithCodec(const AVCodec* codec);
    bool addDataStreamWithCodec(const AVCodec* codec);
    AVCodecContext* copyCurrentVideoCodecContext() const;
    AVCodecContext* copyCurrentAudioCodecContext() const;

    std::weak_ptr<QRVFFmpegStreamingEngine> weakSelf() {
        return std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this());
    }

    using Phase = QRVEngineLifeCycle::Phase;
    using Call = QRVEngineLifeCycle::Call;
    // Asks the table about `call` in the present phase. A taken call moves the phase, and
    // `enter` (given the phase it came from) runs under the same lock, so that no other call
    // comes between; `enter` never reports. A refused call sends its failure report.
    bool admit(Call call, const std::function<void(Phase from)>& enter = {});
    // Moves the phase on for the engine's own steps: only from `from`; answers whether it did.
    bool movePhase(std::initializer_list<Phase> from, Phase to);
    // Whether `run` is still the run under way: a queued step of a run that has ended does
    // nothing, so it never touches the output of a set-up made since.
    bool isLiveRun(uint64_t run) const { return run != 0 && _liveRun.load() == run; }
    // A run whose open, header or codecs failed before it streamed ends with that failure
    // report, which goes out after this.
    void endRunThatNeverStreamed();
    // Interrupts what blocks and queues the stop step of the run.
    void requestStop(uint64_t run);
    // The stop step's end of the run: closes the output first when finish asked for it.
    void endRunAfterStop();

    // Open step and start step; both run on the streaming queue.
    bool openStep();
    void startStep(uint64_t run);
    // The header write of the start step: true when written; a failure is reported unless a
    // stop interrupted it.
    bool writeHeader();
    // After the header: tells the delegate and, unless a stop came meanwhile, streams.
    void beginStreaming();
    // Prepares and queues the open and start steps of a run.
    bool prepareRun(uint64_t run);
    void queueStart(uint64_t run);
    // The stop report of a stop asked for, or of the reconnection's own end of a broken stream.
    void stopStep(uint64_t run);
    // Holds the engine only while it acts, not in its pause: a host that lets the engine go
    // ends the reconnection, which otherwise ends only with a stop.
    static void reconnectStep(const std::weak_ptr<QRVFFmpegStreamingEngine>& weak, uint64_t run);
    // One reconnection attempt after the pause: a new set-up, then the open (for RTSP the
    // header). True when the server was reached or a stop came after it was.
    bool resumeAttempt();
    void announceResume();
    // SRT listener and rendezvous mode: a new set-up whose open waits for the peer again.
    void relaunchWithoutOpening(bool listener, uint64_t run);
    // A stop is on its way (and not the connection test's deadline), or the host has let the
    // engine go: what a run's step was doing is dropped without a report.
    bool isStopping();
    // The step running on the streaming queue holds the engine alone: the host has let it go
    // (never for the connection test's engine, which its steps hold until it answers).
    // The steps that carry a run on (open, start, reconnection) hold it weakly, so once the host
    // lets it go the run goes no further, and what blocks in them is interrupted.
    bool isReleased();
    AVDictionary* openOptions() const;
    std::string protocolText() const;
    void freeOutput();
    void resumeStopping();
    // A stop asked for, and the reconnection's pause, which a stop or the engine's release ends.
    // Shared with the reconnection step, which waits in the pause without holding the engine.
    struct Reconnection {
        std::atomic<bool> stopRequested{false};
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
    };
    // True when the pause ran out; false when a stop or the engine's release ended it.
    static bool waitForReconnectPause(Reconnection& reconnection, double seconds);
    void installSavedExtradata();
    // Loads the codecs and readies the output without queuing the open step.
    bool prepareForResume();

    // The encoder's thread sets the extradata while the streaming queue may replace the
    // codec contexts (reconnection): both go through _codecMutex.
    std::atomic<bool> _needsAVCC{false};
    std::atomic<bool> _needsMagicCookie{false};
    std::mutex _codecMutex;
    class CodecLock;
    // The CodecLock held now (under _codecMutex), which holds back the failures reported under it.
    CodecLock* _codecLock = nullptr;
    void failUnderCodecLock(std::string failure);
    AVFormatContext* _outputFormatContext = nullptr;
    AVCodecContext* _videoCodecContext = nullptr;
    AVCodecContext* _audioCodecContext = nullptr;
    AVCodecContext* _dataCodecContext = nullptr;
    AVStream* _videoStream = nullptr;
    AVStream* _audioStream = nullptr;
    AVStream* _dataStream = nullptr;

    // Options of the RTSP header write (its transport), apart from the metadata.
    AVDictionary* _headerOptions = nullptr;
    bool _prepared = false;
    bool _headerWritten = false;
    bool _trailerWritten = false;
    // Set by the connection test: the monotonic time in nanoseconds at which blocking calls
    // give up, 0 without a deadline (set by the connection test); and whether it fired.
    std::atomic<int64_t> _deadline{0};
    std::atomic<bool> _deadlineFired{false};
    // Extradata kept across a reconnection, so the resumed header describes the streams.
    qrv::Bytes _savedVideoExtradata;
    qrv::Bytes _savedAudioExtradata;
    const std::shared_ptr<Reconnection> _reconnection = std::make_shared<Reconnection>();
    // The phase of the life cycle, the run under way (0 between runs) and whether finish asked
    // the run's stop to close the output: all change under _lifeMutex, which is never held
    // while a report goes out.
    std::mutex _lifeMutex;
    std::atomic<Phase> _phase{Phase::Idle};
    std::atomic<uint64_t> _liveRun{0};
    uint64_t _runCount = 0;
    bool _closeOnStop = false;
};
