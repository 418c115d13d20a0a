// Our RTMP client beside librtmp in one run:
//  1. connect + play latency against nginx-rtmp with a publisher (alternating runs),
//  2. AMF0 decoding of recorded and built payloads, with memcpy of the same bytes as the limit,
//  3. the chunk reader over a recorded 10-s play at chunk size 128, with memcpy as the limit.
// Run through tests/support/with-rtmp-server.sh --publish; argument: fuzz/corpus/rtmp.

#include "rtmp/QRVAMF0Serializer.h"
#include "rtmp/QRVRTMPChunkReader.h"
#include "rtmp/QRVRTMPCommandMessage.h"
#include "rtmp/QRVRTMPConnection.h"
#include "rtmp/QRVRTMPStream.h"

#include <librtmp/amf.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

qrv::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        std::exit(1);
    }
    return qrv::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts any clock duration to fractional milliseconds, e.g. 1,500 µs gives 1.5.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Delegate that turns the connection's callbacks into flags guarded by m. Each callback goes
// through set, so a thread blocked in wait wakes up and re-checks its predicate. A failure ends
// any pending wait early.
struct Waiter : QRVRTMPConnection_Delegate {
    std::mutex m;
    std::condition_variable cv;
    // Filled in by connectionDidCreateStream; read only after a wait has seen it set.
    std::shared_ptr<QRVRTMPStream> stream;
    // Both flags only ever become true and nothing resets them, so one Waiter serves one
    // connection attempt.
    bool connected = false, failed = false;
    void connectionDidFailToOpen(const qrv::Url&) override {
        set([&] { failed = true; });
    }
    void connectionDidConnectTo(const qrv::Url&) override {
        set([&] { connected = true; });
    }
    void connectionDidCreateStream(const std::shared_ptr<QRVRTMPStream>& s) override {
        set([&] { stream = s; });
    }
    // Runs f under the lock and notifies after releasing it, so a woken waiter can take the mutex
    // at once and sees the change f made.
    template <class F> void set(F f) {
        {
            std::lock_guard lock(m);
            f();
        }
        cv.notify_all();
    }
    // Waits up to 10 s for the predicate or a failure, and returns true only if the predicate
    // holds and nothing failed. A timeout makes wait_for return false. A failure satisfies the
    // wait through failed, and the && !failed then turns the result into false.
    template <class P> bool wait(P predicate) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return failed || predicate(); }) && !failed;
    }
};

// Open -> connect -> createStream -> play until Play.Start; nullopt on failure.
std::optional<double> oursConnectPlay(const qrv::Url& url, const std::string& name) {
    auto connection = QRVRTMPConnection::create();
    // The waiter is shared because setDelegate takes a shared_ptr; the lambdas below also read it
    // through this local.
    auto waiter = std::make_shared<Waiter>();
    connection->setDelegate(waiter);
    // The clock starts before openWithURL, so the time includes opening, connect, createStream and
    // play up to the Playing state.
    const auto start = Clock::now();
    connection->openWithURL(url);
    // Each wait has its own 10 s limit; only the play loop below is bounded from start.
    if (!waiter->wait([&] { return waiter->connected; })) {
        return std::nullopt;
    }
    connection->createStream();
    if (!waiter->wait([&] { return waiter->stream != nullptr; })) {
        return std::nullopt;
    }
    auto stream = waiter->stream;
    stream->sendPlayWithArguments({name});
    // Playing is polled every 50 µs rather than signalled. The loop gives up once 10 s have passed
    // since start.
    while (stream->state() != QRVRTMPStream::Playing) {
        if (Clock::now() - start > 10s) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(50us);
    }
    // Elapsed time is read before close, so teardown is not counted.
    const double elapsed = ms(Clock::now() - start);
    connection->close();
    return elapsed;
}

std::optional<double> librtmpConnectPlay(const std::string& url) {
    // The " live=1" suffix is a librtmp URL option passed through RTMP_SetupURL together with the
    // address.
    std::string setup = url + " live=1";
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    const auto start = Clock::now();
    std::optional<double> result;
    // The && chain stops at the first failing step and leaves result empty. Close and Free still
    // run on both paths, so the handle is released either way.
    if (RTMP_SetupURL(r, setup.data()) && RTMP_Connect(r, nullptr) && RTMP_ConnectStream(r, 0)) {
        result = ms(Clock::now() - start);
    }
    RTMP_Close(r);
    RTMP_Free(r);
    return result;
}

struct Stats {
    double median, p95, mean;
};
// Takes v by value so sorting leaves the caller's samples alone. The median is the upper middle
// element, and p95 uses index size*95/100 clamped to the last element. With 200 runs these are
// v[100] and v[190]; with 10 runs p95 is v[9].
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], sum / double(v.size())};
}

// MB/s of each body over `bytes` per call: the bodies take turns in short slices (so that a busy
// machine slows them alike) and each keeps its best slice.
std::vector<double> throughputs(size_t bytes, const std::vector<std::function<void()>>& bodies) {
    // Ten rounds; in each round every body runs in batches of 32 calls until at least 30 ms have
    // passed. The rate is bytes × calls / seconds / 1e6, e.g. 1,000 B × 64,000 calls in 0.032 s
    // gives 2,000 MB/s. Keeping the maximum discards slices slowed by interruptions.
    std::vector<double> best(bodies.size(), 0);
    for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            size_t calls = 0;
            const auto start = Clock::now();
            Clock::duration elapsed{};
            do {
                // The clock is read once per 32 calls, so for tiny payloads its cost stays small
                // next to the work being timed.
                for (int k = 0; k < 32; ++k) {
                    bodies[i]();
                }
                calls += 32;
                elapsed = Clock::now() - start;
            } while (elapsed < 30ms);
            best[i] = std::max(best[i], double(bytes) * double(calls) /
                                            std::chrono::duration<double>(elapsed).count() / 1e6);
        }
    }
    return best;
}

// Writes to this volatile keep the compiler from dropping the timed calls as unused results.
volatile size_t sink;

// Decodes consecutive AMF0 values until the buffer is consumed, advancing by the byte count
// decodeData reports in used. A decode failure aborts, so a broken input is never timed as a
// shorter decode.
size_t oursDecodeAll(const qrv::Bytes& data) {
    size_t offset = 0, count = 0;
    while (offset < data.size()) {
        size_t used = 0;
        auto value = QRVAMF0Serializer::decodeData(data.data() + offset, data.size() - offset, used);
        if (!value) {
            std::abort();
        }
        offset += used;
        ++count;
    }
    return count;
}

// FALSE asks AMF_Decode for a sequence of unnamed values over the whole buffer, so o_num is the
// value count to compare with oursDecodeAll. AMF_Reset then releases what the decode allocated.
size_t librtmpDecodeAll(const qrv::Bytes& data) {
    AMFObject object;
    const int n = AMF_Decode(&object, reinterpret_cast<const char*>(data.data()), int(data.size()), FALSE);
    if (n < 0) {
        std::abort();
    }
    const size_t count = size_t(object.o_num);
    AMF_Reset(&object);
    return count;
}

void amf0Row(const char* name, const qrv::Bytes& data) {
    // Both decoders must report the same count before anything is timed; otherwise the run ends
    // with status 1.
    if (oursDecodeAll(data) != librtmpDecodeAll(data)) {
        std::fprintf(stderr, "%s: the decoders disagree on the value count\n", name);
        std::exit(1);
    }
    // The copy target is allocated once outside the timed bodies, so the memcpy limit measures
    // copying only. Reading its middle byte into sink keeps the copy from being optimized away.
    std::vector<uint8_t> copy(data.size());
    const auto mbps =
        throughputs(data.size(), {[&] { sink = oursDecodeAll(data); }, [&] { sink = librtmpDecodeAll(data); },
                                  [&] {
                                      std::memcpy(copy.data(), data.data(), data.size());
                                      sink = copy[data.size() / 2];
                                  }});
    const double ours = mbps[0], librtmp = mbps[1], copying = mbps[2];
    std::printf("  %-22s %7zu B  ours %8.0f MB/s  librtmp %8.0f MB/s  memcpy %8.0f MB/s  ours/librtmp %.2f  "
                "ours/memcpy %.4f\n",
                name, data.size(), ours, librtmp, copying, ours / librtmp, ours / copying);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_rtmp <folder of recordings>\n");
        return 2;
    }
    const std::string recordings = argv[1];
    // Only critical librtmp messages are printed, so log output does not fall inside the timings.
    RTMP_LogSetLevel(RTMP_LOGCRIT);
    // QRV_BENCH_RTMP_RUNS sets the number of runs, default 200; atoi gives 0 for text that is not
    // a number.
    const int runs = std::getenv("QRV_BENCH_RTMP_RUNS") ? std::atoi(std::getenv("QRV_BENCH_RTMP_RUNS")) : 200;

    // 1. connect + play latency.
    if (const char* port = std::getenv("QRV_TEST_RTMP_PORT")) {
        const std::string url = "rtmp://127.0.0.1:" + std::string(port) + "/live/test";
        // The fixed URL is parsed once for our client, while librtmp gets the text form.
        const auto parsed = *qrv::Url::parse(url);
        std::vector<double> ours, theirs;
        // Each iteration runs ours and then librtmp, so slow drift of the machine or server
        // affects both alike. A single failed run ends the program with status 1.
        for (int i = 0; i < runs; ++i) {
            auto a = oursConnectPlay(parsed, "test");
            auto b = librtmpConnectPlay(url);
            if (!a || !b) {
                std::fprintf(stderr, "run %d failed (ours %s, librtmp %s)\n", i, a ? "ok" : "failed",
                             b ? "ok" : "failed");
                return 1;
            }
            ours.push_back(*a);
            theirs.push_back(*b);
        }
        const auto o = stats(ours), t = stats(theirs);
        std::printf("connect+play to Play.Start, %d alternating runs each, nginx-rtmp with a publisher\n",
                    runs);
        std::printf("  ours     median %7.2f ms  p95 %7.2f ms  mean %7.2f ms\n", o.median, o.p95, o.mean);
        std::printf("  librtmp  median %7.2f ms  p95 %7.2f ms  mean %7.2f ms\n", t.median, t.p95, t.mean);
        std::printf("  ratio ours/librtmp: median %.2f  p95 %.2f\n", o.median / t.median, o.p95 / t.p95);
    } else {
        std::printf(
            "connect+play: skipped (no QRV_TEST_RTMP_PORT; run through with-rtmp-server.sh --publish)\n");
    }

    // 2. AMF0 decoding.
    const auto answer = readFile(recordings + "/nginx-connect-4096.bin");
    // Feeds the recorded server answer to a chunk reader and keeps the payload of the last AMF0
    // command message it yields, to use as a decoding input.
    QRVRTMPChunkReader reader;
    reader.append(answer);
    QRVRTMPMessage message, result;
    while (reader.next(message) == QRVRTMPChunkReader::Status::Message) {
        if (message.type() == QRVRTMPMessage::CommandAMF0) {
            result = message;
        }
    }
    // Builds a connect command from the object QRVRTMPConnection produces for a fixed URL, so its
    // payload is a second decoding input.
    QRVRTMPCommandMessage connect(
        0, "connect", 1,
        QRVRTMPConnection::connectObjectForURL(*qrv::Url::parse("rtmp://127.0.0.1:1935/live")), {});
    // 1,000 pairs alternate types: even keys hold the string "value" and odd keys hold their index
    // as a number, e.g. key0 → "value", key1 → 1.0.
    AMF0Object large;
    for (int i = 0; i < 1000; ++i) {
        large.entries.emplace_back("key" + std::to_string(i),
                                   i % 2 ? AMF0Value(double(i)) : AMF0Value("value"));
    }
    std::printf("AMF0 decoding (all values of the buffer)\n");
    amf0Row("nginx _result", result.payload());
    amf0Row("our connect", *connect.payloadData());
    amf0Row("1,000-pair object", *QRVAMF0Serializer::dataForDictionary(large));

    // 3. Chunk reader over a recorded play at chunk size 128.
    const auto play = readFile(recordings + "/nginx-play-128.bin");
    size_t messages = 0;
    std::vector<uint8_t> copy(play.size());
    // Each call builds a fresh reader, so every call parses the whole recording from the start.
    // messages keeps the count from the last call for the heading.
    const auto mbps = throughputs(play.size(), {[&] {
                                                    QRVRTMPChunkReader r;
                                                    r.append(play);
                                                    QRVRTMPMessage m;
                                                    size_t n = 0;
                                                    while (r.next(m) == QRVRTMPChunkReader::Status::Message) {
                                                        ++n;
                                                    }
                                                    messages = n;
                                                },
                                                [&] {
                                                    // Copying the same bytes gives the upper limit the
                                                    // reader is compared against.
                                                    std::memcpy(copy.data(), play.data(), play.size());
                                                    sink = copy[play.size() / 2];
                                                }});
    const double ours = mbps[0], copying = mbps[1];
    std::printf("chunk reader, recorded 10-s play at chunk size 128 (%zu bytes, %zu messages)\n", play.size(),
                messages);
    std::printf("  ours %8.0f MB/s  memcpy %8.0f MB/s  ours/memcpy %.3f\n", ours, copying, ours / copying);
    return 0;
}
