/*
 * Shared core of the streaming engines. Preset, delegate, URL and buffer queues sit behind _mutex;
 * state and byte counters are atomics. Encoders append sample buffers to the video, audio and
 * caption queues while the state is Streaming, and a full buffer first drops a GOP. The streaming
 * loop on the serial queue takes one buffer from each queue per pass and hands it to the matching
 * send method, sleeping on _loopWake when nothing is queued. Every state change and every append
 * bumps the wake counter. A per-second timer turns byte counters into throughput figures, and
 * remembered secrets mask every message sent to the delegate.
 */
#include "QRVBaseStreamingEngine.h"

#include "QRVH264Utilities.h"
#include "SecretQueryKeys.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unordered_set>

using qrv::BufferQueue;
using qrv::CMTime;
using qrv::SampleBuffer;

namespace {

// Upper bound on one idle wait of the loop, so a state or queue change is seen within 10 ms even
// without a wake-up.
constexpr auto kLoopWaitCap = std::chrono::milliseconds(10);

std::string formatCount(const char* format, unsigned long count) {
    char text[256];
    std::snprintf(text, sizeof text, format, count);
    return text;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and counts
// 1.
size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// Byte offset of the code point `index` (or s.size()).
size_t utf8Offset(const std::string& s, size_t index) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == index) {
                return i;
            }
            ++n;
        }
    }
    return s.size();
}

// The URL text without userinfo and with secret query values masked, otherwise unchanged.
std::string redactedURLText(const qrv::Url& url) {
    auto comps = qrv::UrlComponents::from(url);
    comps.user.reset();
    comps.password.reset();
    if (comps.query) {
        std::string masked;
        const std::string& q = *comps.query;
        bool lastSecret = false;
        size_t start = 0;
        // "<=" makes an empty query or a trailing "&" produce one last empty item, so the "&"
        // separators are kept as they were.
        while (start <= q.size()) {
            size_t amp = q.find('&', start);
            if (amp == std::string::npos) {
                amp = q.size();
            }
            std::string item = q.substr(start, amp - start);
            const size_t eq = item.find('=');
            // Only the value of a key accepted by isSecretQueryKey becomes "****", so
            // "a=1&key=abc" becomes "a=1&key=****" when "key" is such a key.
            lastSecret = eq != std::string::npos && qrv::isSecretQueryKey(item.substr(0, eq));
            if (lastSecret) {
                item = item.substr(0, eq + 1) + "****";
            }
            masked += item;
            if (amp < q.size()) {
                masked += '&';
            }
            start = amp + 1;
        }
        comps.query = masked;
        // SRT reads a query value up to the next "&" only: what follows a "#" belongs to the last
        // value ("streamid=#!::r=live/KEY"), so it goes when that value is a secret.
        if (lastSecret) {
            comps.fragment.reset();
        }
    }
    return comps.string();
}

} // namespace

// The throughput timer: a thread that fires at once and then every second until cancelled. It
// holds the engine weakly, so it never keeps an engine alive.
struct QRVBaseStreamingEngine::PerformanceTimer {
    // Guards cancelled; the thread waits on cv with it so cancel() can cut the one-second sleep
    // short.
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    std::thread thread;

    void cancel() {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        cv.notify_all();
        if (!thread.joinable()) {
            return;
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach(); // the engine died inside a firing: the thread ends by itself
        } else {
            thread.join();
        }
    }
};

// All engine work that must not overlap (the streaming loop, finish's close) runs on this one
// serial queue.
QRVBaseStreamingEngine::QRVBaseStreamingEngine()
    : _streamingQueue(std::make_unique<qrv::SerialQueue>("com.quorvelmedia.streamingQueue")) {}

QRVBaseStreamingEngine::QRVBaseStreamingEngine(std::shared_ptr<QRVStreamingPreset> preset)
    : QRVBaseStreamingEngine() {
    _streamingPreset = std::move(preset);
}

// Cancels and joins the timer thread; the thread holds only a weak reference, so it cannot be what
// keeps the engine alive here.
QRVBaseStreamingEngine::~QRVBaseStreamingEngine() {
    stopPerformanceTimer();
}

std::shared_ptr<QRVBaseStreamingEngine>
QRVBaseStreamingEngine::initWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset) {
    return std::make_shared<QRVBaseStreamingEngine>(std::move(preset));
}

std::shared_ptr<QRVStreamingPreset> QRVBaseStreamingEngine::streamingPreset() const {
    std::lock_guard lock(_mutex);
    return _streamingPreset;
}

void QRVBaseStreamingEngine::setStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset) {
    std::lock_guard lock(_mutex);
    _streamingPreset = std::move(preset);
}

std::shared_ptr<QRVStreamingEngineDelegate> QRVBaseStreamingEngine::delegate() const {
    std::lock_guard lock(_mutex);
    return _delegate.lock();
}

void QRVBaseStreamingEngine::setDelegate(std::weak_ptr<QRVStreamingEngineDelegate> delegate) {
    std::lock_guard lock(_mutex);
    _delegate = std::move(delegate);
}

std::optional<std::string> QRVBaseStreamingEngine::eventName() const {
    std::lock_guard lock(_mutex);
    return _eventName;
}

void QRVBaseStreamingEngine::setEventName(std::optional<std::string> v) {
    std::lock_guard lock(_mutex);
    _eventName = std::move(v);
}

std::optional<std::string> QRVBaseStreamingEngine::eventDescription() const {
    std::lock_guard lock(_mutex);
    return _eventDescription;
}

void QRVBaseStreamingEngine::setEventDescription(std::optional<std::string> v) {
    std::lock_guard lock(_mutex);
    _eventDescription = std::move(v);
}

void QRVBaseStreamingEngine::setUrl(std::optional<qrv::Url> url) {
    std::lock_guard lock(_mutex);
    _url = std::move(url);
}

std::optional<qrv::Url> QRVBaseStreamingEngine::setupURL() const {
    std::lock_guard lock(_mutex);
    return _url;
}

unsigned QRVBaseStreamingEngine::videoWidth() const {
    auto p = streamingPreset();
    // A preset value of 0 means "as the source", as does a missing preset; the same pattern holds
    // for height, frame rate and sample rate below.
    return p && p->videoWidth() != 0 ? static_cast<unsigned>(p->videoWidth()) : sourceWidth();
}

unsigned QRVBaseStreamingEngine::videoHeight() const {
    auto p = streamingPreset();
    return p && p->videoHeight() != 0 ? static_cast<unsigned>(p->videoHeight()) : sourceHeight();
}

double QRVBaseStreamingEngine::videoFramerate() const {
    auto p = streamingPreset();
    return p && p->videoFramerate() > 0 ? p->videoFramerate() : sourceFramerate();
}

unsigned QRVBaseStreamingEngine::audioSamplerate() const {
    auto p = streamingPreset();
    return p && p->audioSamplerate() >= 1 ? static_cast<unsigned>(p->audioSamplerate()) : sourceSamplerate();
}

std::string QRVBaseStreamingEngine::uniqueID() const {
    auto p = streamingPreset();
    return p ? p->uniqueID() : std::string();
}

qrv::plist::Dict QRVBaseStreamingEngine::muxerSettings() const {
    auto p = streamingPreset();
    return p ? p->settings() : qrv::plist::Dict{};
}

int32_t QRVBaseStreamingEngine::protocol() const {
    auto u = url();
    return u ? QRVStreamingPreset::protocolFromURL(*u) : QRVStreamingProtocolNone;
}

std::optional<qrv::Url> QRVBaseStreamingEngine::url() const {
    auto p = streamingPreset();
    if (!p) {
        return std::nullopt;
    }
    auto presetURL = p->url();
    if (!presetURL) {
        return std::nullopt;
    }
    auto comps = qrv::UrlComponents::from(*presetURL);
    const auto login = p->authLogin();
    const auto password = p->authPassword();
    // Userinfo is set only when both login and password exist, each percent-encoded.
    if (login && password) {
        comps.user = qrv::percentEncode(*login);
        comps.password = qrv::percentEncode(*password);
    }
    if (p->destination() == "youtube" && p->useBackupServer()) {
        // Replaces any query the preset URL had.
        comps.query = "backup=1";
    }
    if (auto built = comps.url()) {
        return built;
    }
    // If the rebuilt components do not form a URL, the preset URL is used without credentials.
    return presetURL;
}

std::optional<std::string> QRVBaseStreamingEngine::safeURLString() const {
    const auto u = url();
    if (!u) {
        return std::nullopt;
    }
    auto p = streamingPreset();
    if (p && p->needsToFetchURL()) {
        // scheme://host[:port]/application: the stream key, which follows the application
        // name, is left out.
        const std::string& path = u->path();
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t slash = path.find('/', start);
            parts.push_back(
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        const std::string port = u->port() ? ":" + std::to_string(*u->port()) : std::string();
        return u->scheme().value_or("") + "://" + u->host().value_or("") + port + "/" +
               (parts.size() > 1 ? parts[1] : std::string());
    }
    const auto presetURL = p ? p->url() : std::nullopt;
    if (!presetURL) {
        return std::nullopt;
    }
    // Built from the preset URL, not url(), so the added login and backup query never appear; the
    // key is appended in masked form.
    return redactedURLText(*presetURL) + "/" + secureLogStreamKey();
}

std::string QRVBaseStreamingEngine::secureLogStreamKey() const {
    auto p = streamingPreset();
    const auto key = p ? p->streamKey() : std::nullopt;
    if (!key || key->empty()) {
        return {};
    }
    const size_t length = utf8Length(*key);
    // Keeps the last min(length-1, 6)-1 code points, at least 0. A 20-character key keeps 5 and
    // shows 15 stars; a 3-character key keeps 1; a 1-character key becomes "*".
    const long visible = std::max<long>(std::min<long>(long(length) - 1, 6) - 1, 0);
    const size_t hidden = length - size_t(visible);
    // One star per hidden code point, then the visible tail starting at the byte offset of that
    // code point.
    return std::string(hidden, '*') + key->substr(utf8Offset(*key, hidden));
}

std::optional<std::string> QRVBaseStreamingEngine::viewerURLString() const {
    auto p = streamingPreset();
    const auto presetURL = p ? p->url() : std::nullopt;
    const auto key = p ? p->streamKey() : std::nullopt;
    if (!presetURL || !key) {
        return std::nullopt;
    }
    std::string text = presetURL->absoluteString();
    // Avoids a double "/" when the server address already ends in one.
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text + *key;
}

void QRVBaseStreamingEngine::appendVideoSampleBuffer(const std::shared_ptr<SampleBuffer>& buffer) {
    if (state() != StateStreaming || !buffer) {
        return;
    }
    // Makes room before enqueuing; a queue with no later I-frame is left as it is, so the buffer
    // can still grow.
    if (isBufferFull()) {
        dropGOPWithNumberOfIteration(1);
    }
    if (auto q = videoBufferQueue()) {
        q->enqueue(buffer);
        wakeStreamingLoop();
    }
}

void QRVBaseStreamingEngine::appendAudioSampleBuffer(const std::shared_ptr<SampleBuffer>& buffer,
                                                     size_t index) {
    if (state() != StateStreaming || !buffer) {
        return;
    }
    if (isBufferFull()) {
        dropGOPWithNumberOfIteration(1);
    }
    if (auto q = audioBufferQueue(index)) {
        q->enqueue(buffer);
        wakeStreamingLoop();
    }
}

void QRVBaseStreamingEngine::appendCCSampleBuffer(const std::shared_ptr<SampleBuffer>& buffer) {
    if (state() != StateStreaming || !buffer) {
        return;
    }
    // Captions never trigger a GOP drop.
    if (auto q = ccBufferQueue()) {
        q->enqueue(buffer);
        wakeStreamingLoop();
    }
}

void QRVBaseStreamingEngine::encoderDidEncodeSampleBuffer(const std::shared_ptr<SampleBuffer>& buffer,
                                                          size_t) {
    if (buffer) {
        // Summed until the next performanceTick, which swaps it to zero.
        _encoderBytesCount += buffer->totalSampleSize();
    }
}

double QRVBaseStreamingEngine::videoBufferedDuration() const {
    auto q = videoBufferQueue();
    return q ? q->totalDuration().seconds() : 0.0;
}

double QRVBaseStreamingEngine::audioBufferedDuration() const {
    auto q = audioBufferQueue(0);
    return q ? q->totalDuration().seconds() : 0.0;
}

double QRVBaseStreamingEngine::bufferUsage() const {
    // Two seconds of buffered media counts as full. Example: 1.5 s of video and 0.4 s of audio
    // give 0.75; full starts at 1.98 s.
    return std::min(1.0, std::max(videoBufferedDuration(), audioBufferedDuration()) * 0.5);
}

bool QRVBaseStreamingEngine::isBufferFull() const {
    return bufferUsage() >= 0.99;
}

void QRVBaseStreamingEngine::dropNextGOP() {
    auto video = videoBufferQueue();
    if (!video) {
        return;
    }
    // Work on a snapshot and remove by identity: the loop may dequeue the head and the encoder
    // append at the tail meanwhile.
    std::vector<std::shared_ptr<SampleBuffer>> queued;
    // Returning false for every buffer only collects them, giving an ordered copy without removing
    // anything.
    video->removeIf([&](const std::shared_ptr<SampleBuffer>& b, size_t) {
        queued.push_back(b);
        return false;
    });
    // Starting at 1 puts the head buffer, normally the current GOP's I-frame, in the dropped run;
    // the search stops at the next I-frame.
    size_t next = 1;
    while (next < queued.size() && !QRVH264Utilities::containsAnIFrame(queued[next])) {
        ++next;
    }
    // No later I-frame: nothing is dropped and the count stays the same, so the only decodable
    // start is kept.
    if (next >= queued.size()) {
        return;
    }
    std::unordered_set<const SampleBuffer*> dropped;
    for (size_t i = 0; i < next; ++i) {
        dropped.insert(queued[i].get());
    }
    video->removeIf(
        [&](const std::shared_ptr<SampleBuffer>& b, size_t) { return dropped.count(b.get()) != 0; });
    const CMTime head = queued[next]->presentationTimeStamp();
    // Audio and captions older than the new head frame's presentation time go too, so the streams
    // stay aligned; buffers without numeric times are kept.
    auto older = [&](const std::shared_ptr<SampleBuffer>& b, size_t) {
        const CMTime pts = b->presentationTimeStamp();
        return head.isNumeric() && pts.isNumeric() && qrv::CMTimeCompare(pts, head) < 0;
    };
    for (size_t i = 0; i < audioBufferQueueCount(); ++i) {
        if (auto q = audioBufferQueue(i)) {
            q->removeIf(older);
        }
    }
    if (auto q = ccBufferQueue()) {
        q->removeIf(older);
    }
    ++_dropGOPCount;
}

void QRVBaseStreamingEngine::dropGOPWithNumberOfIteration(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        dropNextGOP();
    }
    const uint64_t count = _dropGOPCount.load();
    // From 500 drops on, each call sends the failure message again; below that, the warning goes
    // out only once per engine.
    if (count >= 500) {
        sendMessage(
            formatCount("StreamingEngine dropped %lu GOP to keep live. A network issue may have occured. "
                        "Destination has stopped.",
                        static_cast<unsigned long>(count)),
            MessageFailure, true);
    } else if (count > 0 && !_hasShownDropGOPWarning.exchange(true)) {
        sendMessage(
            formatCount("StreamingEngine dropped %lu GOP to keep live. A network issue may have occured. "
                        "Destination will stop if amount of drops exceeds 500.",
                        static_cast<unsigned long>(count)),
            MessageWarning, true);
    }
}

bool QRVBaseStreamingEngine::setupWithURL(const std::optional<qrv::Url>& url) {
    // Secrets are recorded before the URL is stored, so messages about this destination are
    // already masked.
    rememberSecrets(url);
    setUrl(url);
    setState(StateReady);
    return false;
}

void QRVBaseStreamingEngine::stop() {
    setState(StateStopping);
}

void QRVBaseStreamingEngine::finish() {
    stop();
    // The close runs on the serial queue after any pass of the streaming loop already queued
    // there. It is skipped if the state was set back to Streaming in the meantime.
    _streamingQueue->async([self = shared_from_this()] {
        if (self->state() != StateStreaming) {
            self->close();
            self->resetBufferQueues();
        }
    });
}

void QRVBaseStreamingEngine::resetBufferQueues() {
    if (auto q = videoBufferQueue()) {
        q->reset();
    }
    if (auto q = audioBufferQueue(0)) {
        q->reset();
    }
    if (auto q = ccBufferQueue()) {
        q->reset();
    }
}

void QRVBaseStreamingEngine::reconnect() {
    // A stop requested meanwhile (from another thread) wins over the reconnection.
    int32_t current = _state.load();
    // compare_exchange_weak reloads current on failure, so a stop that lands between the check and
    // the swap is seen on the next round.
    do {
        if (current == StateStopping || current == StateStopped) {
            return;
        }
    } while (!_state.compare_exchange_weak(current, StateReconnecting));
    wakeStreamingLoop();
    const auto where = safeURLString();
    sendMessage("Connection Broken: Trying to reconnect to " + where.value_or("(null)"), MessageWarning,
                true);
    // Also resets the byte counters; the timer is started again by the next streaming loop.
    stopPerformanceTimer();
}

void QRVBaseStreamingEngine::startStreamThread() {
    _streamingQueue->async([weak = weak_from_this()] { runStreamingLoop(weak); });
}

void QRVBaseStreamingEngine::runStreamingLoop(const std::weak_ptr<QRVBaseStreamingEngine>& weak) {
    if (auto self = weak.lock()) {
        // Calls after the first find the timer already running and return.
        self->startPerformanceTimer();
    }
    for (;;) {
        // The loop holds the engine only for one pass, so an engine dropped while streaming ends
        // its loop instead of living on in it.
        auto self = weak.lock();
        if (!self || self->state() != StateStreaming) {
            return;
        }
        uint64_t seen;
        {
            std::lock_guard lock(self->_loopMutex);
            // Read before dequeuing: a wake-up during the pass changes the counter, and the wait
            // below then returns at once instead of missing it.
            seen = self->_loopWakeups;
        }
        bool sent = false;
        if (auto q = self->videoBufferQueue()) {
            if (auto b = q->dequeue()) {
                self->sendVideoSampleBuffer(b);
                sent = true;
            }
        }
        // Only audio queue 0 is sent; buffers in other audio queues are touched only by
        // dropNextGOP.
        if (auto q = self->audioBufferQueue(0)) {
            if (auto b = q->dequeue()) {
                self->sendAudioSampleBuffer(b);
                sent = true;
            }
        }
        if (auto q = self->ccBufferQueue()) {
            if (auto b = q->dequeue()) {
                self->sendCCSampleBuffer(b);
                sent = true;
            }
        }
        if (!sent) {
            std::unique_lock lock(self->_loopMutex);
            self->_loopWake.wait_for(lock, kLoopWaitCap, [&] { return self->_loopWakeups != seen; });
        }
    }
}

void QRVBaseStreamingEngine::startPerformanceTimer() {
    std::lock_guard lock(_mutex);
    if (_performanceTimer) {
        return;
    }
    auto timer = std::make_shared<PerformanceTimer>();
    // The first tick runs at once; the timer's mutex is released during each tick, so cancel() can
    // set the flag meanwhile.
    timer->thread = std::thread([timer, weak = weak_from_this()] {
        std::unique_lock lock(timer->mutex);
        while (!timer->cancelled) {
            lock.unlock();
            if (auto self = weak.lock()) {
                self->performanceTick();
            } else {
                return;
            }
            lock.lock();
            timer->cv.wait_for(lock, std::chrono::seconds(1), [&] { return timer->cancelled; });
        }
    });
    _performanceTimer = std::move(timer);
}

void QRVBaseStreamingEngine::stopPerformanceTimer() {
    std::shared_ptr<PerformanceTimer> timer;
    {
        // Taken out under _mutex but cancelled outside it, so the join does not block the engine's
        // other accessors while it waits for a tick to end.
        std::lock_guard lock(_mutex);
        timer = std::move(_performanceTimer);
        _performanceTimer.reset();
    }
    if (timer) {
        timer->cancel();
    }
    _bytesCount = 0;
    _bytesOutPerSecond = 0;
    _ratioEncoderOutputRealOutput = 0;
}

void QRVBaseStreamingEngine::performanceTick() {
    const uint64_t out = _bytesCount.exchange(0);
    const uint64_t encoded = _encoderBytesCount.exchange(0);
    _bytesOutPerSecond = out;
    _encoderBytesOutPerSecond = encoded;
    // A divisor of at least 1 avoids dividing by zero. Example: 300000 encoded bytes over 100000
    // sent gives 3.0; anything sent below 2 bytes uses the encoded count itself, capped at 5.
    const double divisor = out < 2 ? 1.0 : static_cast<double>(out);
    _ratioEncoderOutputRealOutput = std::min(5.0, static_cast<double>(encoded) / divisor);
}

CMTime QRVBaseStreamingEngine::CMTimeForFrameRate(double rate) {
    struct Row {
        double rate;
        int64_t value;
        int32_t timescale;
    };
    static constexpr Row rows[] = {{60, 60000, 1000}, {59.94, 60000, 1001}, {50, 50000, 1000},
                                   {30, 30000, 1000}, {29.97, 30000, 1001}, {25, 25000, 1000},
                                   {24, 24000, 1000}, {23.98, 24000, 1001}};
    for (const auto& row : rows) {
        // A tolerance of 0.01 lets 23.976 match the 23.98 row (24000/1001) and 29.97 match
        // 30000/1001.
        if (std::fabs(rate - row.rate) <= 0.01) {
            return CMTime::make(row.value, row.timescale);
        }
    }
    // Other rates keep their value as a fraction; no usable rate falls back to 30 fps, so the
    // time base is never 1/0.
    if (!std::isfinite(rate) || rate <= 0) {
        return CMTime::make(30000, 1000);
    }
    // Denominators stay at or below 1001000. Example: 12.5 becomes 25/2, so the time is 25 units
    // at timescale 2.
    const AVRational q = av_d2q(rate, 1001000);
    return CMTime::make(q.num, q.den);
}

void QRVBaseStreamingEngine::sendMessage(const std::string& message, int level, bool show) {
    if (auto d = delegate()) {
        // Every message is masked with the secrets remembered last, so stream keys and passwords
        // do not reach the delegate as typed.
        d->streamingEngine(this, qrv::LiveSecrets::mask(message), level, show);
    }
}

void QRVBaseStreamingEngine::rememberSecrets(const std::optional<qrv::Url>& destination) {
    std::vector<qrv::LiveSecrets::Secret> secrets;
    // As typed or as a URL carries them: LiveSecrets finds every encoded form of each.
    auto add = [&secrets](const std::string& text, const std::string& mask) {
        // The same text is stored once, with the mask of its first occurrence; the stream key's
        // mask is its partly visible form.
        if (std::none_of(secrets.begin(), secrets.end(), [&](const auto& s) { return s.text == text; })) {
            secrets.push_back({text, mask});
        }
    };
    const std::string masked(qrv::LiveSecrets::kHidden);
    auto preset = streamingPreset();
    if (preset) {
        if (auto key = preset->streamKey()) {
            add(*key, secureLogStreamKey());
        }
        if (auto password = preset->authPassword()) {
            add(*password, masked);
        }
    }
    // Both the URL being set up and the preset URL are scanned, since they can carry different
    // secrets.
    for (const auto& url : {destination, preset ? preset->url() : std::nullopt}) {
        if (!url) {
            continue;
        }
        if (url->password()) {
            add(*url->password(), masked);
        }
        if (!url->query()) {
            continue;
        }
        const std::string& query = *url->query();
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = std::min(query.find('&', start), query.size());
            std::string_view item(query.data() + start, amp - start);
            size_t eq = item.find('=');
            if (eq != std::string_view::npos && qrv::isSecretQueryKey(item.substr(0, eq))) {
                std::string value(item.substr(eq + 1));
                // SRT reads the last value up to the end: a "#" in it starts no fragment.
                if (amp == query.size() && url->fragment()) {
                    add(value + "#" + *url->fragment(), masked);
                }
                add(value, masked);
            }
            start = amp + 1;
        }
    }
    // Replaces the whole list, so secrets of an earlier destination are no longer masked.
    _liveSecrets.replace(std::move(secrets));
}

void QRVBaseStreamingEngine::setState(int32_t state) {
    // The wake-up lets a sleeping loop see the new state at once and return if it is no longer
    // Streaming.
    _state = state;
    wakeStreamingLoop();
}

bool QRVBaseStreamingEngine::changeState(int32_t expected, int32_t state) {
    // On a mismatch the state is left as it is and no wake-up is sent.
    if (!_state.compare_exchange_strong(expected, state)) {
        return false;
    }
    wakeStreamingLoop();
    return true;
}

void QRVBaseStreamingEngine::wakeStreamingLoop() {
    {
        std::lock_guard lock(_loopMutex);
        // The counter changes under the same mutex the loop waits with, so a notify between the
        // loop's check and its wait is not lost.
        ++_loopWakeups;
    }
    _loopWake.notify_all();
}

std::shared_ptr<BufferQueue> QRVBaseStreamingEngine::videoBufferQueue() const {
    std::lock_guard lock(_mutex);
    return _videoBufferQueue;
}

std::shared_ptr<BufferQueue> QRVBaseStreamingEngine::audioBufferQueue(size_t index) const {
    std::lock_guard lock(_mutex);
    // An index past the end gives null, which callers treat as "no queue".
    return index < _audioBufferQueues.size() ? _audioBufferQueues[index] : nullptr;
}

size_t QRVBaseStreamingEngine::audioBufferQueueCount() const {
    std::lock_guard lock(_mutex);
    return _audioBufferQueues.size();
}

std::shared_ptr<BufferQueue> QRVBaseStreamingEngine::ccBufferQueue() const {
    std::lock_guard lock(_mutex);
    return _ccBufferQueue;
}

void QRVBaseStreamingEngine::setVideoBufferQueue(std::shared_ptr<BufferQueue> queue) {
    std::lock_guard lock(_mutex);
    _videoBufferQueue = std::move(queue);
}

void QRVBaseStreamingEngine::setAudioBufferQueues(std::vector<std::shared_ptr<BufferQueue>> queues) {
    std::lock_guard lock(_mutex);
    _audioBufferQueues = std::move(queues);
}

void QRVBaseStreamingEngine::setCCBufferQueue(std::shared_ptr<BufferQueue> queue) {
    std::lock_guard lock(_mutex);
    _ccBufferQueue = std::move(queue);
}
