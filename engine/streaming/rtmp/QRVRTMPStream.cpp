/*
 * Keeps one RTMP stream's client-side state and sends its play, closeStream and deleteStream
 * commands through the owning connection, which it holds weakly. Each send is a task on the
 * stream's queue_ and goes nowhere once the connection is gone. Status answers move state_ to
 * Playing, Publishing or StreamClosed. A stop, a play answer that comes while the stream is not
 * Playing, and a play with no answer in time are reported to the connection's delegate.
 */
#include "QRVRTMPStream.h"

#include "QRVRTMPConnection.h"

// Each name gets RTMPNetStream in front and each text gets NetStream. in front, so every constant
// holds the full status code.
#define NETSTREAM_CODE(name, text) const char* const RTMPNetStream##name = "NetStream." text;
NETSTREAM_CODE(BufferEmpty, "Buffer.Empty")
NETSTREAM_CODE(BufferFlush, "Buffer.Flush")
NETSTREAM_CODE(BufferFull, "Buffer.Full")
NETSTREAM_CODE(ConnectClosed, "Connect.Closed")
NETSTREAM_CODE(ConnectFailed, "Connect.Failed")
NETSTREAM_CODE(ConnectRejected, "Connect.Rejected")
NETSTREAM_CODE(ConnectSuccess, "Connect.Success")
NETSTREAM_CODE(DRMUpdateNeeded, "DRM.UpdateNeeded")
NETSTREAM_CODE(Failed, "Failed")
NETSTREAM_CODE(MulticastReset, "MulticastStream.Reset")
NETSTREAM_CODE(PauseNotify, "Pause.Notify")
NETSTREAM_CODE(PlayFailed, "Play.Failed")
NETSTREAM_CODE(PlayFileStructureInvalid, "Play.FileStructureInvalid")
NETSTREAM_CODE(PlayInsufficientBW, "Play.InsufficientBW")
NETSTREAM_CODE(PlayNoSupportedTrackFound, "Play.NoSupportedTrackFound")
NETSTREAM_CODE(PlayReset, "Play.Reset")
NETSTREAM_CODE(PlayStart, "Play.Start")
NETSTREAM_CODE(PlayStop, "Play.Stop")
NETSTREAM_CODE(PlayStreamNotFound, "Play.StreamNotFound")
NETSTREAM_CODE(PlayTransition, "Play.Transition")
NETSTREAM_CODE(PlayUnpublishNotify, "Play.UnpublishNotify")
NETSTREAM_CODE(PublishBadName, "Publish.BadName")
NETSTREAM_CODE(PublishIdle, "Publish.Idle")
NETSTREAM_CODE(PublishStart, "Publish.Start")
NETSTREAM_CODE(RecordAlreadyExists, "Record.AlreadyExists")
NETSTREAM_CODE(RecordDiskQuotaExceeded, "Record.DiskQuotaExceeded")
NETSTREAM_CODE(RecordFailed, "Record.Failed")
NETSTREAM_CODE(RecordNoAccess, "Record.NoAccess")
NETSTREAM_CODE(RecordStart, "Record.Start")
NETSTREAM_CODE(RecordStop, "Record.Stop")
NETSTREAM_CODE(SecondScreenStart, "SecondScreen.Start")
NETSTREAM_CODE(SecondScreenStop, "SecondScreen.Stop")
NETSTREAM_CODE(SeekFailed, "Seek.Failed")
NETSTREAM_CODE(SeekInvalidTime, "Seek.InvalidTime")
NETSTREAM_CODE(SeekNotify, "Seek.Notify")
NETSTREAM_CODE(StepNotify, "Step.Notify")
NETSTREAM_CODE(UnpauseNotify, "Unpause.Notify")
NETSTREAM_CODE(UnpublishSuccess, "Unpublish.Success")
NETSTREAM_CODE(VideoDimensionChange, "Video.DimensionChange")
#undef NETSTREAM_CODE

QRVRTMPStream::QRVRTMPStream(uint32_t streamID, const std::shared_ptr<QRVRTMPConnection>& connection)
    : id_(streamID), connection_(connection) {}

std::string QRVRTMPStream::resourceName() const {
    std::lock_guard lock(mutex_);
    return resourceName_;
}

void QRVRTMPStream::handleStreamCommandResponse(const std::shared_ptr<QRVRTMPCommandMessage>& response) {
    // Only the last argument counts, and only when it is an object with a string code; anything
    // else leaves the state as it is.
    if (response->arguments().empty() || !response->arguments().back().object()) {
        return;
    }
    const AMF0Value* code = response->arguments().back().object()->find("code");
    if (!code || !code->string()) {
        return;
    }
    const std::string& text = *code->string();
    // Any code other than these four changes nothing.
    if (text == RTMPNetStreamPlayReset || text == RTMPNetStreamPlayStart) {
        state_ = Playing;
    } else if (text == RTMPNetStreamPublishStart) {
        state_ = Publishing;
    } else if (text == RTMPNetStreamPlayStop) {
        state_ = StreamClosed;
        // The stop reaches the delegate only while the connection and its delegate still exist.
        auto connection = connection_.lock();
        if (auto d = connection ? connection->delegate() : nullptr) {
            d->streamDidStopPlaying(shared_from_this(), resourceName());
        }
    }
}

void QRVRTMPStream::didReceiveMediaMessage(uint32_t type) {
    // Only audio and video set a flag; any other type is ignored.
    if (type == QRVRTMPMessage::Audio) {
        didReceiveAudio_ = true;
    } else if (type == QRVRTMPMessage::Video) {
        didReceiveVideo_ = true;
    }
}

void QRVRTMPStream::sendPlayWithArguments(std::vector<AMF0Value> arguments) {
    // A play that is requested or running is closed first; that closeStream task is queued before
    // the play task below.
    if (state_ == PlayRequested || state_ == Playing) {
        sendCloseStream();
    }
    queue_.async([self = shared_from_this(), arguments = std::move(arguments)]() mutable {
        auto connection = self->connection_.lock();
        if (!connection) {
            return;
        }
        // The resource name is the first argument when that argument is a string, else empty.
        const std::string name =
            !arguments.empty() && arguments.front().string() ? *arguments.front().string() : "";
        auto command =
            std::make_shared<QRVRTMPCommandMessage>(self->id_, "play", 0, std::nullopt, std::move(arguments));
        command->setResponseBlock(
            [weak = std::weak_ptr(self)](const std::shared_ptr<QRVRTMPCommandMessage>& response) {
                auto stream = weak.lock();
                // Called with the answer or with none; nothing is reported if the stream is gone
                // or is already Playing.
                if (!stream || stream->state_ == Playing) {
                    return;
                }
                std::string reason = "No answer to play in time";
                if (response) {
                    reason.clear();
                    for (const auto& argument : response->arguments()) {
                        // The reason is every argument's description joined by single spaces, so
                        // two arguments A and B give "A B".
                        reason += (reason.empty() ? "" : " ") + QRVAMF0Serializer::description(argument);
                    }
                }
                auto connection = stream->connection_.lock();
                if (auto d = connection ? connection->delegate() : nullptr) {
                    d->streamDidFailToPlay(stream, stream->resourceName(), reason);
                }
            });
        {
            // resourceName() takes the same lock, so a reader on another thread sees a whole
            // string.
            std::lock_guard lock(self->mutex_);
            self->resourceName_ = name;
        }
        // Set before the command is handed on, so the answer handlers find PlayRequested and not
        // the earlier state.
        self->state_ = PlayRequested;
        connection->sendCommandMessage(command);
    });
}

void QRVRTMPStream::sendCloseStream() {
    // The state is checked when this is called, not when the task runs.
    if (state_ == New || state_ == StreamClosed) {
        return;
    }
    queue_.async([self = shared_from_this()] {
        if (auto connection = self->connection_.lock()) {
            connection->sendCommandMessage(std::make_shared<QRVRTMPCommandMessage>(
                self->id_, "closeStream", 0, std::nullopt, std::vector<AMF0Value>{}));
        }
        // Marked closed even when the connection is already gone and nothing was sent.
        self->state_ = StreamClosed;
    });
}

void QRVRTMPStream::sendDeleteStreamWithCompletionHandler(std::function<void()> completion) {
    sendCloseStream();
    queue_.async([self = shared_from_this(), completion = std::move(completion)] {
        if (auto connection = self->connection_.lock()) {
            // deleteStream goes on stream 0 and carries the stream's id as its argument, as an
            // AMF0 number, which is a double.
            connection->sendCommandMessage(std::make_shared<QRVRTMPCommandMessage>(
                0, "deleteStream", 0, std::nullopt, std::vector<AMF0Value>{double(self->id_)}));
        }
        // The completion runs whether or not there was a connection to send through.
        if (completion) {
            completion();
        }
    });
}
