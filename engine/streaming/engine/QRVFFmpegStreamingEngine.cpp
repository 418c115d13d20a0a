/*
 * Builds and tears down the FFmpeg publishing engine and answers its interrupt callback. Both
 * constructors run the library's one-time initialisation before anything else. The destructor
 * first ends any reconnection pause, then frees the output and the header options.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVFFmpegStreamingEngineInternal.h"
#include "QRVStreamingPreset.h"

using qrv::ffmpeg::nowNanoseconds;

QRVFFmpegStreamingEngine::QRVFFmpegStreamingEngine() {
    qrv::ffmpeg::initialiseOnce();
}

QRVFFmpegStreamingEngine::QRVFFmpegStreamingEngine(std::shared_ptr<QRVStreamingPreset> preset)
    : QRVBaseStreamingEngine(std::move(preset)) {
    qrv::ffmpeg::initialiseOnce();
}

QRVFFmpegStreamingEngine::~QRVFFmpegStreamingEngine() {
    // A reconnection waiting in its pause ends without an attempt.
    {
        // The released flag is set under the same mutex the pause waits on, so a waiter that
        // checks it under that lock cannot miss this wake.
        std::lock_guard lock(_reconnection->mutex);
        _reconnection->released = true;
    }
    _reconnection->wake.notify_all();
    freeOutput();
    av_dict_free(&_headerOptions);
}

std::shared_ptr<QRVFFmpegStreamingEngine>
QRVFFmpegStreamingEngine::initWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset) {
    return std::make_shared<QRVFFmpegStreamingEngine>(std::move(preset));
}

bool QRVFFmpegStreamingEngine::shouldInterrupt() {
    int32_t s = state();
    if (s == StateStopping || s == StateStopped || isReleased()) {
        return true;
    }
    // A deadline of 0 means none; the flag records that the deadline caused the interrupt, not a
    // stop.
    int64_t deadline = _deadline.load();
    if (deadline != 0 && nowNanoseconds() >= deadline) {
        _deadlineFired = true;
        return true;
    }
    return false;
}
