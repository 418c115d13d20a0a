// One run over 64 MiB of libx264 access units: MB/s of memcpy (the memory limit), Annex B → AVCC
// out of place (the encoder's units as written) and in place (the same units with 4-byte start
// codes), and AVCC → elementary stream. Then the CPU time of the streaming thread over a run at
// 30 video + 47 audio buffers per second, the engine's waiting loop against a polling loop.
//
//   media_buffer_bench [--seconds N]   (N: length of each streaming run, default 10)
#include "QRVBaseStreamingEngine.h"
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "support/MediaFixtures.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

using namespace qrv;
using Clock = std::chrono::steady_clock;

namespace {

// 64 shifted left by 20 bits gives 67,108,864 bytes.
constexpr size_t kTotal = 64u << 20;

// Counts only the calling thread's CPU, so the feeder thread's work stays out of each figure.
double threadCPUSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Divides by 1024 × 1024, so 67,108,864 bytes in 0.05 s gives 1280.
double mbPerSecond(size_t bytes, Clock::duration d) {
    return double(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(d).count();
}

// Turns each 00 00 01 start code that is not preceded by a zero into 00 00 00 01 and copies all
// other bytes; for example, 00 00 01 65 becomes 00 00 00 01 65. A code that already has four bytes
// keeps its form, because its 00 00 01 follows a zero. The 64 reserved bytes make room for the
// added zeros.
Bytes toFourByteCodes(const Bytes& u) {
    Bytes out;
    out.reserve(u.size() + 64);
    for (size_t p = 0; p < u.size();) {
        if (p + 3 <= u.size() && u[p] == 0 && u[p + 1] == 0 && u[p + 2] == 1 && (p == 0 || u[p - 1] != 0)) {
            out.insert(out.end(), {0, 0, 0, 1});
            p += 3;
        } else {
            out.push_back(u[p++]);
        }
    }
    return out;
}

class BenchEngine : public QRVBaseStreamingEngine {
public:
    // Installs one video queue and one audio queue and marks the engine as streaming; this must
    // happen before startStreamThread.
    void prepare() {
        setVideoBufferQueue(std::make_shared<BufferQueue>());
        setAudioBufferQueues({std::make_shared<BufferQueue>()});
        setState(StateStreaming);
    }
    void sendVideoSampleBuffer(const std::shared_ptr<SampleBuffer>&) override { sample(); }
    void sendAudioSampleBuffer(const std::shared_ptr<SampleBuffer>&) override { sample(); }
    // Runs on the streaming thread. first and last hold that thread's CPU clock at the first and
    // the latest send, so last − first is the CPU it used in between.
    void sample() {
        const double now = threadCPUSeconds();
        if (first < 0) {
            first = now;
        }
        last = now;
        ++sent;
    }
    // A first value below zero means no buffer has been sent yet; if none ever is, engineLoopCPU
    // returns 0 − (−1), which is 1.
    double first = -1, last = 0;
    std::atomic<int> sent{0};
};

// Holds 512 bytes of value 7, with a duration of one tick and both timestamps at pts in the given
// timescale; for example, pts 45 at scale 30 is 1.5 s.
std::shared_ptr<SampleBuffer> smallBuffer(int64_t pts, int32_t scale) {
    std::shared_ptr<SampleBuffer> b;
    SampleTimingInfo t{CMTime::make(1, scale), CMTime::make(pts, scale), CMTime::make(pts, scale)};
    SampleBuffer::create(BlockBuffer::create(Bytes(512, 7)), nullptr, 1, {t}, {512}, &b);
    return b;
}

// Feeds 30 video and 47 audio buffers per second for `seconds` through `append`.
template <typename Append> void feed(double seconds, Append append) {
    const auto start = Clock::now();
    // Totals for the whole run: 10 s gives 300 video and 470 audio buffers.
    const int video = int(30 * seconds), audio = int(47 * seconds);
    int v = 0, a = 0;
    while (v < video || a < audio) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        // Appends every buffer whose due time v/30 has passed, catching up after a late wake-up.
        // The 2 ms sleep bounds how late a buffer can be.
        while (v < video && v / 30.0 <= t) {
            append(true, smallBuffer(v++, 30));
        }
        while (a < audio && a / 47.0 <= t) {
            append(false, smallBuffer(a++, 47));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

double engineLoopCPU(double seconds) {
    auto engine = std::make_shared<BenchEngine>();
    engine->prepare();
    engine->startStreamThread();
    feed(seconds, [&](bool video, const std::shared_ptr<SampleBuffer>& b) {
        video ? engine->appendVideoSampleBuffer(b) : engine->appendAudioSampleBuffer(b, 0);
    });
    // The 50 ms pause lets the thread take the last buffers before stop. The empty sync then waits
    // out the streaming queue's pending work, so first and last are final.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine->stop();
    engine->streamingQueue().sync([] {});
    return engine->last - engine->first;
}

// A loop that checks every queue again at once, never waiting: the reference for the CPU figure.
double pollingLoopCPU(double seconds) {
    BufferQueue video, audio;
    std::atomic<bool> running{true};
    double cpu = 0;
    // The loop thread measures its own CPU from its start until running turns false.
    std::thread loop([&] {
        const double start = threadCPUSeconds();
        while (running) {
            if (auto b = video.dequeue()) {
                (void)b;
            }
            if (auto b = audio.dequeue()) {
                (void)b;
            }
        }
        cpu = threadCPUSeconds() - start;
    });
    feed(seconds,
         [&](bool isVideo, const std::shared_ptr<SampleBuffer>& b) { (isVideo ? video : audio).enqueue(b); });
    // Set only after feeding ends; join makes sure cpu is written before it is returned.
    running = false;
    loop.join();
    return cpu;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    // Only --seconds is read, and it takes the next argument; stod throws on a non-number.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") {
            seconds = std::stod(argv[i + 1]);
        }
    }
    qrvtest::TempDir dir;
    std::fprintf(stderr, "making the x264 fixture...\n");
    // Encodes 10 s of 1280x720 at 30 fps, with a keyframe every 60 frames, two B-frames and four
    // slices per frame, written as a raw Annex B stream.
    const auto r = qrv::test::run({"ffmpeg",
                                   "-nostdin",
                                   "-y",
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=1280x720:rate=30",
                                   "-t",
                                   "10",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "veryfast",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-g",
                                   "60",
                                   "-bf",
                                   "2",
                                   "-x264-params",
                                   "slices=4",
                                   "-f",
                                   "h264",
                                   dir / "bench.h264"},
                                  std::chrono::seconds(300));
    if (r.status != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", r.output.c_str());
        return 1;
    }
    const auto units = qrvtest::splitAccessUnits(qrvtest::readFile(dir / "bench.h264"));
    // The SPS and PPS are read from the first access unit, where the encoder writes them ahead of
    // the first keyframe.
    const auto format =
        QRVH264Utilities::copyVideoFormatWithSpsAndPps(units[0].data.data(), units[0].data.size(), 1280, 720);
    // Repeat the units up to 64 MiB.
    std::vector<const qrvtest::AccessUnit*> run;
    size_t total = 0;
    // Cycles through the units, wrapping with the modulo, until at least 64 MiB is reached. The
    // last unit can push total past kTotal, and every rate uses that total.
    for (size_t i = 0; total < kTotal; i = (i + 1) % units.size()) {
        run.push_back(&units[i]);
        total += units[i].data.size();
    }
    std::printf("input: %zu access units, %.1f MiB (%zu distinct units, mean %.1f KiB)\n", run.size(),
                total / 1048576.0, units.size(), total / 1024.0 / double(run.size()));

    // Every unit to its own place in a destination the size of the input (touched beforehand).
    Bytes sink(total, 1);
    auto t0 = Clock::now();
    size_t at = 0;
    for (const auto* u : run) {
        std::memcpy(sink.data() + at, u->data.data(), u->data.size());
        at += u->data.size();
    }
    const double memcpyRate = mbPerSecond(total, Clock::now() - t0);

    std::vector<std::shared_ptr<SampleBuffer>> sources;
    for (size_t i = 0; i < run.size(); ++i) {
        sources.push_back(qrvtest::makeSampleBuffer(run[i]->data, nullptr, int64_t(i)));
    }
    // As when streaming, each converted frame is released after use.
    std::string error;
    size_t avccBytes = 0;
    t0 = Clock::now();
    for (size_t i = 0; i < run.size(); ++i) {
        // Each converted buffer is a temporary released at the end of the statement and only its
        // size is kept, so the timing includes one allocation and release per frame.
        avccBytes += QRVRecorderEngineCMSampleBufferUtilities::avccSampleBufferFromAnnexBSampleBuffer(
                         sources[i], format, &error)
                         ->totalSampleSize();
    }
    const double outOfPlace = mbPerSecond(total, Clock::now() - t0);
    // Converted again without timing and kept as the input of the elementary-stream step.
    std::vector<std::shared_ptr<SampleBuffer>> avcc(run.size());
    for (size_t i = 0; i < run.size(); ++i) {
        avcc[i] = QRVRecorderEngineCMSampleBufferUtilities::avccSampleBufferFromAnnexBSampleBuffer(
            sources[i], format, &error);
    }

    std::vector<Bytes> fourByte;
    size_t fourTotal = 0;
    for (const auto* u : run) {
        // The copies are made before the clock starts, so the in-place rate covers conversion
        // alone. That rate divides by fourTotal, because these buffers are larger than total.
        fourByte.push_back(toFourByteCodes(u->data));
        fourTotal += fourByte.back().size();
    }
    size_t converted = 0;
    t0 = Clock::now();
    for (auto& f : fourByte) {
        // Converts within each buffer; the returned sizes are summed as the bytes out.
        converted += QRVRecorderEngineCMSampleBufferUtilities::convertAnnexBFrame(f.data(), f.size());
    }
    const double inPlace = mbPerSecond(fourTotal, Clock::now() - t0);

    for (size_t i = 0; i < run.size(); ++i) {
        // Passes 0 for key units and 1 for the rest before the elementary-stream step reads the
        // samples.
        QRVRecorderEngineCMSampleBufferUtilities::appendAttachmentsIntoBuffer(avcc[i], run[i]->key ? 0 : 1);
    }
    size_t esBytes = 0;
    t0 = Clock::now();
    for (const auto& b : avcc) {
        // This rate is also measured against total, the Annex B input size, not the AVCC size.
        esBytes += QRVH264Utilities::elementaryStreamDataFromSampleBuffer(b, {})->size();
    }
    const double toES = mbPerSecond(total, Clock::now() - t0);

    std::printf("memcpy (limit)                 %8.0f MB/s\n", memcpyRate);
    std::printf("Annex B -> AVCC, out of place  %8.0f MB/s  (%zu bytes out)\n", outOfPlace, avccBytes);
    std::printf("Annex B -> AVCC, in place      %8.0f MB/s  (4-byte start codes, %zu bytes out)\n", inPlace,
                converted);
    std::printf("AVCC -> elementary stream      %8.0f MB/s  (%zu bytes out)\n", toES, esBytes);
    // Flushing shows the conversion figures before the two long streaming runs begin.
    std::fflush(stdout);

    // Each run lasts about `seconds` of wall time, and the percentages divide CPU seconds by that
    // length; for example, 0.05 s over 10 s is 0.5%.
    const double waiting = engineLoopCPU(seconds);
    const double polling = pollingLoopCPU(seconds);
    std::printf(
        "streaming thread CPU over %.0f s at 30+47 buffers/s: waiting %.3f s (%.2f%%), polling %.3f s "
        "(%.1f%%)\n",
        seconds, waiting, 100 * waiting / seconds, polling, 100 * polling / seconds);
    return 0;
}
