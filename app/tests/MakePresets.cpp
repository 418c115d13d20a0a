// make_presets N SUPPORTDIR: writes N presets into SUPPORTDIR's presets folder the way the
// editor sheet saves them (destination picture included), cycling through the destinations.
// No secrets, so no keyring is needed. Names are "Preset 1" ... "Preset N".
#include "PresetImages.h"
#include "QRVStreamingPreset.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_presets N SUPPORTDIR\n");
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    setenv("QRV_SYSTEM_SUPPORT_DIR", argv[2], 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const char* destinations[] = {"custom", "youtube", "facebook", "twitch", "srt", "wowza"};
    const char* urls[] = {"rtmp://ingest.example.net/live",
                          "rtmp://a.rtmp.youtube.com/live2",
                          "rtmps://live-api-s.facebook.com:443/rtmp",
                          "rtmps://ingest.global-contribute.live-video.net:443/app",
                          "srt://srt.example.net:9000",
                          "rtmp://wowza.example.net:1935/live"};
    for (long i = 0; i < count; ++i) {
        const size_t d = size_t(i) % std::size(destinations);
        auto preset = std::make_shared<QRVStreamingPreset>();
        preset->setName("Preset " + std::to_string(i + 1));
        preset->setDestination(destinations[d]);
        preset->setUrl(qrv::Url::parse(urls[d]));
        preset->setVideoCodecName("H.264");
        preset->setVideoEncoderProfileName("H264_Main_AutoLevel");
        preset->setVideoWidth(1920);
        preset->setVideoHeight(1080);
        preset->setVideoFramerate(30);
        preset->setVideoBitrate(4500);
        preset->setAudioCodecName("AAC");
        preset->setAudioBitrate(160);
        preset->setAudioSamplerate(48000);
        preset->setAudioChannelsNumber(2);
        const QByteArray tiff =
            tiffRepresentation(presetImageNamed(QString::fromUtf8(destinations[d]) + "_GREY"));
        if (!tiff.isEmpty()) {
            preset->setDestinationIconData(qrv::Bytes(tiff.begin(), tiff.end()));
        }
        if (const auto error = preset->saveFile()) {
            std::fprintf(stderr, "make_presets: %s\n", error->description.c_str());
            return 1;
        }
    }
    return 0;
}
