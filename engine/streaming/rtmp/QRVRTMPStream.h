/*
 * Declares one server-side RTMP stream of a connection. It tracks the stream id, a state, the
 * resource name and whether audio or video has arrived, and it offers send calls for play,
 * closeStream and deleteStream. The connection feeds it status responses and media-message
 * notices. The stream reaches its connection only through a weak pointer. State and the receipt
 * flags are atomics, while the resource name is a plain string next to a mutex.
 */
#pragma once

#include "QRVAMF0Serializer.h"
#include "QRVExport.h"
#include "QRVRTMPCommandMessage.h"
#include "SerialQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QRVRTMPConnection;

// NetStream status codes.
QRV_EXPORT extern const char* const RTMPNetStreamBufferEmpty;
QRV_EXPORT extern const char* const RTMPNetStreamBufferFlush;
QRV_EXPORT extern const char* const RTMPNetStreamBufferFull;
QRV_EXPORT extern const char* const RTMPNetStreamConnectClosed;
QRV_EXPORT extern const char* const RTMPNetStreamConnectFailed;
QRV_EXPORT extern const char* const RTMPNetStreamConnectRejected;
QRV_EXPORT extern const char* const RTMPNetStreamConnectSuccess;
QRV_EXPORT extern const char* const RTMPNetStreamDRMUpdateNeeded;
QRV_EXPORT extern const char* const RTMPNetStreamFailed;
QRV_EXPORT extern const char* const RTMPNetStreamMulticastReset;
QRV_EXPORT extern const char* const RTMPNetStreamPauseNotify;
QRV_EXPORT extern const char* const RTMPNetStreamPlayFailed;
QRV_EXPORT extern const char* const RTMPNetStreamPlayFileStructureInvalid;
QRV_EXPORT extern const char* const RTMPNetStreamPlayInsufficientBW;
QRV_EXPORT extern const char* const RTMPNetStreamPlayNoSupportedTrackFound;
QRV_EXPORT extern const char* const RTMPNetStreamPlayReset;
QRV_EXPORT extern const char* const RTMPNetStreamPlayStart;
QRV_EXPORT extern const char* const RTMPNetStreamPlayStop;
QRV_EXPORT extern const char* const RTMPNetStreamPlayStreamNotFound;
QRV_EXPORT extern const char* const RTMPNetStreamPlayTransition;
QRV_EXPORT extern const char* const RTMPNetStreamPlayUnpublishNotify;
QRV_EXPORT extern const char* const RTMPNetStreamPublishBadName;
QRV_EXPORT extern const char* const RTMPNetStreamPublishIdle;
QRV_EXPORT extern const char* const RTMPNetStreamPublishStart;
QRV_EXPORT extern const char* const RTMPNetStreamRecordAlreadyExists;
QRV_EXPORT extern const char* const RTMPNetStreamRecordDiskQuotaExceeded;
QRV_EXPORT extern const char* const RTMPNetStreamRecordFailed;
QRV_EXPORT extern const char* const RTMPNetStreamRecordNoAccess;
QRV_EXPORT extern const char* const RTMPNetStreamRecordStart;
QRV_EXPORT extern const char* const RTMPNetStreamRecordStop;
QRV_EXPORT extern const char* const RTMPNetStreamSecondScreenStart;
QRV_EXPORT extern const char* const RTMPNetStreamSecondScreenStop;
QRV_EXPORT extern const char* const RTMPNetStreamSeekFailed;
QRV_EXPORT extern const char* const RTMPNetStreamSeekInvalidTime;
QRV_EXPORT extern const char* const RTMPNetStreamSeekNotify;
QRV_EXPORT extern const char* const RTMPNetStreamStepNotify;
QRV_EXPORT extern const char* const RTMPNetStreamUnpauseNotify;
QRV_EXPORT extern const char* const RTMPNetStreamUnpublishSuccess;
QRV_EXPORT extern const char* const RTMPNetStreamVideoDimensionChange;

// One server-side stream of a connection: play, closeStream, deleteStream. Its commands go
// out through its own serial queue.
class QRV_EXPORT QRVRTMPStream : public std::enable_shared_from_this<QRVRTMPStream> {
public:
    // The values are fixed and skip 1 and 4. state() hands out the raw int held in state_, so
    // callers compare it against these enumerators rather than against ranges.
    enum State { New = 0, PlayRequested = 2, Playing = 3, Publishing = 5, StreamClosed = 6 };

    QRVRTMPStream(uint32_t streamID, const std::shared_ptr<QRVRTMPConnection>& connection);

    uint32_t streamID() const { return id_; }
    int state() const { return state_; }
    std::string resourceName() const;
    bool didReceiveAudio() const { return didReceiveAudio_; }
    bool didReceiveVideo() const { return didReceiveVideo_; }
    // Empty once the connection has been destroyed, since connection_ is only a weak reference.
    std::shared_ptr<QRVRTMPConnection> connection() const { return connection_.lock(); }

    // Status events of this stream (on the connection's I/O queue).
    void handleStreamCommandResponse(const std::shared_ptr<QRVRTMPCommandMessage>& response);
    // An audio (8) or video (9) message for this stream arrived.
    void didReceiveMediaMessage(uint32_t type);

    // Takes the vector by value, so a caller can move its arguments in.
    void sendPlayWithArguments(std::vector<AMF0Value> arguments);
    void sendCloseStream();
    void sendDeleteStreamWithCompletionHandler(std::function<void()> completion);
    // Publishing over this client is not offered.
    void sendPublish() {}
    void sendPause() {}
    void sendPlay2WithArguments(const std::vector<AMF0Value>&) {}

    // Returns the stream's own queue by reference; it lives exactly as long as the stream.
    qrv::SerialQueue& queue() { return queue_; }

private:
    const uint32_t id_;
    // Weak: the connection keeps its streams.
    std::weak_ptr<QRVRTMPConnection> connection_;
    // Atomic, so state() can read it from any thread without taking mutex_.
    std::atomic<int> state_{New};
    qrv::SerialQueue queue_{"com.quorvelmedia.rtmpstream"};
    std::atomic<bool> didReceiveAudio_{false};
    std::atomic<bool> didReceiveVideo_{false};
    // Mutable, so const members such as resourceName() can lock it.
    mutable std::mutex mutex_;
    std::string resourceName_;
};
