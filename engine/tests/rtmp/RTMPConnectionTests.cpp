#include "RTMPFakeServer.h"
#include "RTMPTestSupport.h"

#include "rtmp/QRVRTMPSession.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using namespace rtmptest;

namespace {

QRVRTMPConnection::Settings quickSettings() {
    QRVRTMPConnection::Settings s;
    s.connectTimeout = 1000ms;
    s.handshakeTimeout = 500ms;
    s.commandTimeout = 500ms;
    return s;
}

struct Client {
    std::shared_ptr<QRVRTMPConnection> connection = QRVRTMPConnection::create(quickSettings());
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Client() { connection->setDelegate(recorder); }
    void open(const std::string& url) { connection->openWithURL(*qrv::Url::parse(url)); }
};

qrv::Bytes u32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

qrv::Bytes connectAnswer() {
    return recordedBytes("nginx-connect-4096.bin");
}

// Handshake and connect answered as nginx does.
bool serveUntilConnected(int fd, QRVRTMPChunkReader& reader) {
    if (!serverHandshake(fd) || readMessages(fd, reader, 1).size() != 1) {
        return false;
    }
    writeAll(fd, connectAnswer());
    return true;
}

// Then answers the client's createStream with stream 1.
bool serveUntilStreamCreated(int fd, QRVRTMPChunkReader& reader) {
    if (!serveUntilConnected(fd, reader)) {
        return false;
    }
    auto create = readCommand(fd, reader);
    if (!create) {
        return false;
    }
    writeAll(fd, commandChunk(0, "_result", command(*create)->transactionID(), std::nullopt, {1.0}));
    return true;
}

// The client side of the same: connects to url and creates a stream.
void openStream(Client& client, const std::string& url, std::shared_ptr<QRVRTMPStream>* stream) {
    client.open(url);
    ASSERT_TRUE(client.recorder->waitFor("connected"));
    client.connection->createStream();
    ASSERT_TRUE(client.recorder->waitFor("stream"));
    *stream = client.recorder->createdStream();
}

TEST(RTMPConnection, HandshakeInOneByteWritesThenConnect) {
    qrv::Bytes c0c1, c2, s1;
    std::vector<QRVRTMPMessage> sent;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        if (!readExactly(fd, 1537, c0c1)) {
            return;
        }
        const auto reply = s0s1s2(c0c1);
        s1.assign(reply.begin() + 1, reply.begin() + 1537);
        for (uint8_t byte : reply) {
            writeAll(fd, {byte});
        }
        if (!readExactly(fd, 1536, c2)) {
            return;
        }
        QRVRTMPChunkReader reader;
        sent = readMessages(fd, reader, 1);
        writeAll(fd, connectAnswer());
        waitForClose(fd);
    });
    Client client;
    client.open("rtmp://user:secret@127.0.0.1:" + std::to_string(server->port()) + "/live/streamkey?token=1");
    ASSERT_TRUE(client.recorder->waitFor("connected")) << client.connection->lastError().description;
    EXPECT_TRUE(client.connection->isConnected());
    EXPECT_EQ(client.recorder->events(), (std::vector<std::string>{"open", "handshake", "connected"}));
    EXPECT_EQ(client.connection->chunkSizeServer(), 4096u);
    client.connection->close();
    server.reset();

    ASSERT_EQ(c0c1.size(), 1537u);
    EXPECT_EQ(c0c1[0], 3);
    ASSERT_EQ(c2.size(), 1536u);
    EXPECT_EQ(qrv::Bytes(c2.begin(), c2.begin() + 4), qrv::Bytes(s1.begin(), s1.begin() + 4));
    EXPECT_EQ(qrv::Bytes(c2.begin() + 8, c2.end()), qrv::Bytes(s1.begin() + 8, s1.end()));

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channelID(), 3u);
    EXPECT_EQ(sent[0].streamID(), 0u);
    auto connect = command(sent[0]);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->commandName(), "connect");
    EXPECT_EQ(connect->transactionID(), 1u);
    const auto& object = *connect->commandObject();
    EXPECT_EQ(*object.find("app"), AMF0Value("live"));
    EXPECT_EQ(*object.find("tcUrl"),
              AMF0Value("rtmp://127.0.0.1:" + std::to_string(server->port()) + "/live"));
    EXPECT_EQ(*object.find("flashVer"), AMF0Value("FMLE/3.0 (compatible; FMSc/1.0)"));
    EXPECT_EQ(*object.find("capabilities"), AMF0Value(239.0));
    const std::string wire = qrv::stringFromBytes(sent[0].payload());
    for (const char* secret : {"streamkey", "secret", "token"}) {
        EXPECT_EQ(wire.find(secret), std::string::npos) << secret;
    }
}

// Each fault in the handshake ends in a failed open within its deadline.
TEST(RTMPConnection, HandshakeFaults) {
    struct Case {
        const char* name;
        FakeServer::Script script;
        long code;
    };
    const Case cases[] = {
        {"listener that never answers", [](int fd) { waitForClose(fd); }, QRVRTMPConnection::Timeout},
        {"S0 version 6",
         [](int fd) {
             qrv::Bytes c0c1;
             readExactly(fd, 1537, c0c1);
             auto reply = s0s1s2(c0c1);
             reply[0] = 6;
             writeAll(fd, reply);
             waitForClose(fd);
         },
         QRVRTMPConnection::ProtocolError},
        {"S1 truncated then close",
         [](int fd) {
             qrv::Bytes c0c1;
             readExactly(fd, 1537, c0c1);
             const auto reply = s0s1s2(c0c1);
             writeAll(fd, qrv::Bytes(reply.begin(), reply.begin() + 700));
         },
         QRVRTMPConnection::ConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(c.script);
        Client client;
        client.open(server.url());
        ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
        EXPECT_EQ(client.connection->lastError().code, c.code) << client.connection->lastError().description;
        EXPECT_EQ(client.connection->state(), QRVRTMPConnection::Closed);
    }
}

TEST(RTMPConnection, S0S1ThenSilenceSendsC2AndFailsAfterTheDeadline) {
    std::promise<void> c2Read;
    FakeServer server([&](int fd) {
        qrv::Bytes c0c1, c2;
        readExactly(fd, 1537, c0c1);
        const auto reply = s0s1s2(c0c1);
        writeAll(fd, qrv::Bytes(reply.begin(), reply.begin() + 1537));
        readExactly(fd, 1536, c2);
        c2Read.set_value();
        waitForClose(fd);
    });
    Client client;
    client.open(server.url());
    ASSERT_EQ(c2Read.get_future().wait_for(3s), std::future_status::ready);
    EXPECT_EQ(client.connection->state(), QRVRTMPConnection::C2Sent);
    ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
    EXPECT_EQ(client.connection->lastError().code, QRVRTMPConnection::Timeout);
}

TEST(RTMPConnection, NothingListening) {
    int port = 0;
    ::close(listenOnLoopback(port));
    Client client;
    client.open("rtmp://127.0.0.1:" + std::to_string(port) + "/live");
    ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
    EXPECT_EQ(client.connection->lastError().code, QRVRTMPConnection::ConnectFailed);
}

// A listener whose accept queue is full drops further SYNs: the TCP connect itself never ends.
TEST(RTMPConnection, ConnectDeadline) {
    int port = 0;
    const int listener = listenOnLoopback(port);
    ::listen(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
    Client client;
    client.open("rtmp://127.0.0.1:" + std::to_string(port) + "/live");
    ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
    EXPECT_EQ(client.connection->lastError().code, QRVRTMPConnection::Timeout)
        << client.connection->lastError().description;
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST(RTMPConnection, RefusesSchemesOtherThanRtmpWithoutConnecting) {
    int port = 0;
    const int listener = listenOnLoopback(port);
    for (const char* scheme : {"rtmps", "rtmpt", "http"}) {
        Client client;
        client.open(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/live/key");
        ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
        EXPECT_EQ(client.connection->lastError().code, QRVRTMPConnection::UnsupportedURL);
    }
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0) << "a connection reached the server";
    ::close(listener);
}

// Faults after the handshake, each answering the client's connect with these bytes.
TEST(RTMPConnection, FaultsAfterConnect) {
    auto nest = [](int depth) {
        qrv::Bytes out = *QRVAMF0Serializer::dataForString("_result");
        const auto one = QRVAMF0Serializer::dataForNumber(1);
        out.insert(out.end(), one.begin(), one.end());
        for (int i = 0; i < depth; ++i) {
            out.insert(out.end(), {0x03, 0x00, 0x01, 'x'});
        }
        out.push_back(0x05);
        return chunkFor(3, 20, 0, out, 4096);
    };
    auto withMarker = [](uint8_t marker) {
        qrv::Bytes out = *QRVAMF0Serializer::dataForString("_result");
        const auto one = QRVAMF0Serializer::dataForNumber(1);
        out.insert(out.end(), one.begin(), one.end());
        out.insert(out.end(), {marker, 0, 0, 0, 0, 0, 0, 0, 9});
        return chunkFor(3, 20, 0, out);
    };
    qrv::Bytes manyStreams;
    for (uint8_t id = 3; id < 3 + 65; ++id) {
        const auto first = chunkFor(id, 9, 1, qrv::Bytes(300));
        manyStreams.insert(manyStreams.end(), first.begin(), first.begin() + 12 + 128);
    }
    qrv::Bytes pastTheEnd = *QRVAMF0Serializer::dataForString("_result");
    pastTheEnd.insert(pastTheEnd.end(), {0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x00, 'a'});
    const auto answer = connectAnswer();
    const auto refused =
        commandChunk(0, "_error", 1, AMF0Object{}, {AMF0Object{{"code", "NetConnection.Connect.Rejected"}}});
    struct Case {
        const char* name;
        qrv::Bytes answer;
        bool closeAfter;
        long code;
    };
    const Case cases[] = {
        {"set chunk size 0", chunkFor(2, 1, 0, u32(0)), false, QRVRTMPConnection::ProtocolError},
        {"set chunk size 0x80000000", chunkFor(2, 1, 0, u32(0x80000000)), false,
         QRVRTMPConnection::ProtocolError},
        {"message length 0xFFFFFF never completed",
         qrv::Bytes{0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 0, 1, 2, 3}, false,
         QRVRTMPConnection::Timeout},
        {"format 3 on a fresh chunk stream", {0xC5, 1, 2, 3, 4}, false, QRVRTMPConnection::ProtocolError},
        {"65 chunk streams open at once", manyStreams, false, QRVRTMPConnection::ProtocolError},
        {"AMF0 nesting 10,000 deep", nest(10000), false, QRVRTMPConnection::ProtocolError},
        {"marker 0x06 in a command", withMarker(0x06), false, QRVRTMPConnection::ProtocolError},
        {"marker 0x08 in a command", withMarker(0x08), false, QRVRTMPConnection::ProtocolError},
        {"marker 0x0A in a command", withMarker(0x0A), false, QRVRTMPConnection::ProtocolError},
        {"string length past the end", chunkFor(3, 20, 0, pastTheEnd), false,
         QRVRTMPConnection::ProtocolError},
        {"connect never answered", {}, false, QRVRTMPConnection::Timeout},
        {"connect refused", refused, false, QRVRTMPConnection::Refused},
        {"peer closes mid-message", qrv::Bytes(answer.begin(), answer.begin() + 100), true,
         QRVRTMPConnection::ConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&](int fd) {
            QRVRTMPChunkReader reader;
            if (!serverHandshake(fd) || readMessages(fd, reader, 1).size() != 1) {
                return;
            }
            writeAll(fd, c.answer);
            if (!c.closeAfter) {
                waitForClose(fd);
            }
        });
        Client client;
        client.open(server.url());
        ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
        EXPECT_EQ(client.connection->lastError().code, c.code) << client.connection->lastError().description;
        EXPECT_FALSE(client.recorder->waitFor("connected", 0ms));
    }
}

TEST(RTMPConnection, AnswersFlowControl) {
    std::vector<QRVRTMPMessage> received;
    uint64_t sentAfterWindow = 0;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        QRVRTMPChunkReader reader;
        if (!serverHandshake(fd) || readMessages(fd, reader, 1).size() != 1) {
            return;
        }
        // Same size as the client's own: nothing to say. A new size: a window acknowledgement size.
        qrv::Bytes same = u32(250000);
        same.push_back(2);
        qrv::Bytes larger = u32(5000000);
        larger.push_back(2);
        const qrv::Bytes parts[] = {chunkFor(2, 6, 0, same), chunkFor(2, 6, 0, larger),
                                    chunkFor(2, 5, 0, u32(1000)), chunkFor(5, 18, 0, qrv::Bytes(1500, 0x05))};
        sentAfterWindow = 1 + 2 * 1536;
        for (const auto& part : parts) {
            writeAll(fd, part);
            sentAfterWindow += part.size();
        }
        received = readMessages(fd, reader, 2);
        waitForClose(fd);
    });
    Client client;
    client.open(server->url());
    ASSERT_TRUE(client.recorder->waitFor("handshake"));
    for (int i = 0; i < 200 && client.connection->windowAcknowledgmentSizeClient() != 5000000; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    client.connection->close();
    server.reset();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type(), QRVRTMPMessage::WindowAcknowledgementSize);
    EXPECT_EQ(received[0].payload(), u32(5000000));
    EXPECT_EQ(received[1].type(), QRVRTMPMessage::Acknowledgement);
    const uint8_t* p = received[1].payload().data();
    const uint32_t acknowledged = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    EXPECT_GE(acknowledged, 1000u);
    EXPECT_LE(acknowledged, sentAfterWindow);
}

TEST(RTMPConnection, CreateStreamPlayAndClose) {
    std::vector<QRVRTMPMessage> fromClient;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        QRVRTMPChunkReader reader;
        if (!serveUntilStreamCreated(fd, reader)) {
            return;
        }
        auto play = readCommand(fd, reader);
        if (!play) {
            return;
        }
        fromClient.push_back(*play);
        writeAll(fd, commandChunk(1, "onStatus", 0, std::nullopt,
                                  {AMF0Object{{"level", "status"}, {"code", "NetStream.Play.Start"}}}));
        writeAll(fd, chunkFor(4, 8, 1, qrv::Bytes(10, 0xAF)));
        writeAll(fd, chunkFor(6, 9, 1, qrv::Bytes(300, 0x17)));
        if (auto remove = readCommand(fd, reader)) {
            fromClient.push_back(*remove);
        }
        waitForClose(fd);
    });
    Client client;
    std::shared_ptr<QRVRTMPStream> stream;
    ASSERT_NO_FATAL_FAILURE(openStream(client, server->url(), &stream));
    EXPECT_EQ(stream->streamID(), 1u);
    stream->sendPlayWithArguments({"test"});
    for (int i = 0; i < 500 && !(stream->didReceiveAudio() && stream->didReceiveVideo()); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(stream->state(), QRVRTMPStream::Playing);
    EXPECT_TRUE(stream->didReceiveAudio());
    EXPECT_TRUE(stream->didReceiveVideo());
    EXPECT_FALSE(client.recorder->waitFor("playFailed", 700ms)) << "the play deadline fired after Play.Start";
    client.connection->close();
    server.reset();
    EXPECT_TRUE(client.recorder->waitFor("close", 0ms));

    ASSERT_EQ(fromClient.size(), 2u);
    auto play = command(fromClient[0]);
    EXPECT_EQ(play->commandName(), "play");
    EXPECT_EQ(fromClient[0].streamID(), 1u);
    // The null command object reads back as the first argument.
    EXPECT_EQ(play->arguments(), (std::vector<AMF0Value>{AMF0Null{}, "test"}));
    auto remove = command(fromClient[1]);
    EXPECT_EQ(remove->commandName(), "deleteStream");
    EXPECT_EQ(remove->arguments(), (std::vector<AMF0Value>{AMF0Null{}, 1.0}));
}

TEST(RTMPConnection, DeleteStreamClosesAPlayingStreamFirst) {
    std::vector<QRVRTMPMessage> fromClient;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        QRVRTMPChunkReader reader;
        if (!serveUntilStreamCreated(fd, reader)) {
            return;
        }
        if (!readCommand(fd, reader)) {
            return;
        }
        writeAll(
            fd, commandChunk(1, "onStatus", 0, std::nullopt, {AMF0Object{{"code", "NetStream.Play.Start"}}}));
        while (auto next = readCommand(fd, reader, 2000ms)) {
            fromClient.push_back(*next);
        }
    });
    Client client;
    std::shared_ptr<QRVRTMPStream> stream;
    ASSERT_NO_FATAL_FAILURE(openStream(client, server->url(), &stream));
    stream->sendPlayWithArguments({"test"});
    for (int i = 0; i < 300 && stream->state() != QRVRTMPStream::Playing; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(stream->state(), QRVRTMPStream::Playing);
    std::promise<void> completed;
    stream->sendDeleteStreamWithCompletionHandler([&] { completed.set_value(); });
    ASSERT_EQ(completed.get_future().wait_for(3s), std::future_status::ready);
    EXPECT_EQ(stream->state(), QRVRTMPStream::StreamClosed);
    std::this_thread::sleep_for(100ms);
    client.connection->setDelegate({});
    client.connection.reset();
    server.reset();
    ASSERT_GE(fromClient.size(), 2u);
    EXPECT_EQ(command(fromClient[0])->commandName(), "closeStream");
    EXPECT_EQ(fromClient[0].streamID(), 1u);
    EXPECT_EQ(command(fromClient[1])->commandName(), "deleteStream");
    EXPECT_EQ(fromClient[1].streamID(), 0u);
    EXPECT_EQ(command(fromClient[1])->arguments(), (std::vector<AMF0Value>{AMF0Null{}, 1.0}));
}

TEST(RTMPConnection, CreateStreamAnswerWithoutANumberFails) {
    FakeServer server([&](int fd) {
        QRVRTMPChunkReader reader;
        if (!serveUntilConnected(fd, reader)) {
            return;
        }
        if (auto create = readCommand(fd, reader)) {
            writeAll(fd, commandChunk(0, "_result", command(*create)->transactionID(), std::nullopt, {"1"}));
        }
        waitForClose(fd);
    });
    Client client;
    client.open(server.url());
    ASSERT_TRUE(client.recorder->waitFor("connected"));
    client.connection->createStream();
    ASSERT_TRUE(client.recorder->waitFor("fail"));
    EXPECT_EQ(client.connection->lastError().code, QRVRTMPConnection::Refused);
    EXPECT_FALSE(client.recorder->createdStream());
}

TEST(RTMPConnection, PlayOfAMissingStreamAndPlayNeverAnswered) {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "StreamNotFound" : "no answer");
        FakeServer server([&](int fd) {
            QRVRTMPChunkReader reader;
            if (!serveUntilStreamCreated(fd, reader)) {
                return;
            }
            if (readCommand(fd, reader) && answer) {
                writeAll(fd, commandChunk(1, "onStatus", 0, std::nullopt,
                                          {AMF0Object{{"level", "error"},
                                                      {"code", "NetStream.Play.StreamNotFound"}}}));
            }
            waitForClose(fd);
        });
        Client client;
        std::shared_ptr<QRVRTMPStream> stream;
        ASSERT_NO_FATAL_FAILURE(openStream(client, server.url("/vod"), &stream));
        stream->sendPlayWithArguments({"missing.flv"});
        ASSERT_TRUE(client.recorder->waitFor("playFailed", 3000ms));
        std::lock_guard lock(client.recorder->mutex_);
        EXPECT_EQ(client.recorder->resource, "missing.flv");
        if (answer) {
            EXPECT_NE(client.recorder->reason.find("NetStream.Play.StreamNotFound"), std::string::npos);
        }
    }
}

TEST(RTMPConnection, CloseFromADelegateCallbackReturns) {
    bool clientClosed = false;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        QRVRTMPChunkReader reader;
        if (serveUntilConnected(fd, reader)) {
            clientClosed = waitForClose(fd);
        }
    });
    Client client;
    auto connection = client.connection;
    client.recorder->onEvent = [connection](const std::string& event) {
        if (event == "connected") {
            connection->close();
        }
    };
    client.open(server->url());
    ASSERT_TRUE(client.recorder->waitFor("close"));
    EXPECT_EQ(connection->state(), QRVRTMPConnection::Closed);
    EXPECT_FALSE(connection->isConnected());
    server.reset();
    EXPECT_TRUE(clientClosed);
    client.recorder->onEvent = nullptr;
}

TEST(RTMPConnection, LogsNoStreamKey) {
    qrv::test::LogCapture log;
    {
        FakeServer server([](int fd) { waitForClose(fd, 100ms); });
        Client client;
        client.open("rtmp://u:pw@127.0.0.1:" + std::to_string(server.port()) +
                    "/live/verysecretkey?auth=abc");
        ASSERT_TRUE(client.recorder->waitFor("fail", 3000ms));
    }
    ASSERT_FALSE(log.lines().empty());
    for (const char* secret : {"verysecretkey", "abc", "pw"}) {
        EXPECT_TRUE(log.matching(secret).empty()) << secret;
    }
}

TEST(RTMPConnection, TcUrlKeepsOnlyHostPortAndApp) {
    struct Case {
        const char* url;
        const char* tcUrl;
        const char* app;
    };
    const Case cases[] = {
        {"rtmp://h/live/key", "rtmp://h/live", "live"},
        {"rtmp://u:p@h:1940/app/inst/key?x=1", "rtmp://h:1940/app", "app"},
        {"rtmp://[::1]:1935/live", "rtmp://[::1]:1935/live", "live"},
        {"rtmp://h", "rtmp://h", ""},
        {"rtmp://h/", "rtmp://h", ""},
    };
    for (const auto& c : cases) {
        auto url = qrv::Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(QRVRTMPConnection::tcUrlForURL(*url), c.tcUrl);
        EXPECT_EQ(QRVRTMPConnection::appForURL(*url), c.app);
    }
}

struct ProbeResult {
    std::promise<std::pair<bool, bool>> promise;
    std::atomic<int> calls{0};
    QRVRTMPSession::Completion completion() {
        return [this](bool ok, bool finished) {
            if (calls++ == 0) {
                promise.set_value({ok, finished});
            }
        };
    }
};

TEST(RTMPSession, ProbeAnswersOnceAndClosesItsConnection) {
    bool closedByClient = false;
    std::optional<FakeServer> server;
    server.emplace([&](int fd) {
        if (serverHandshake(fd)) {
            closedByClient = waitForClose(fd);
        }
    });
    auto session = QRVRTMPSession::create(quickSettings());
    ProbeResult result;
    session->openStreamURL(*qrv::Url::parse(server->url()), result.completion());
    auto future = result.promise.get_future();
    ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(true, true));
    server.reset();
    EXPECT_TRUE(closedByClient);
    session.reset();
    EXPECT_EQ(result.calls, 1);
}

TEST(RTMPSession, ProbeSaysNo) {
    int port = 0;
    ::close(listenOnLoopback(port));
    for (std::string url : {"rtmps://127.0.0.1:" + std::to_string(port) + "/live",
                            "rtmp://127.0.0.1:" + std::to_string(port) + "/live"}) {
        SCOPED_TRACE(url);
        auto session = QRVRTMPSession::create(quickSettings());
        ProbeResult result;
        session->openStreamURL(*qrv::Url::parse(url), result.completion());
        auto future = result.promise.get_future();
        ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
        EXPECT_EQ(future.get(), std::make_pair(false, true));
    }
}

} // namespace
