#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "FacebookPresetViewController.h"
#include "PresetImages.h"
#include "PresetsTestSupport.h"
#include "QRVDestinationButtonControl.h"
#include "QRVStreamingPreset.h"
#include "SRTPresetViewController.h"
#include "TwitchPresetViewController.h"
#include "WindowFrameText.h"
#include "YoutubePresetViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

PresetPtr presetWithUrl(const std::string& url) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setUrl(qrv::Url::parse(url));
    return preset;
}

std::string urlText(const PresetPtr& preset) {
    const auto url = preset->url();
    return url ? url->absoluteString() : std::string("<none>");
}

// An editor loaded on a preset and shown, as the sheet places it.
template <typename Editor>
std::unique_ptr<Editor> loadedEditor(const PresetPtr& preset, bool defaults = false) {
    auto editor = std::make_unique<Editor>();
    editor->setPreset(preset);
    editor->loadViewIfNeeded();
    editor->show();
    if (defaults) {
        editor->setDefaultValues();
    }
    return editor;
}

void choose(QComboBox* popUp, const QString& title) {
    const int index = popUp->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

void touchPresetFile(const std::string& name) {
    QDir().mkpath(QString::fromStdString(testPresetsFolder()));
    QFile file(QString::fromStdString(testPresetsFolder() + "/" + name + ".plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

bool isMarked(QWidget* field) {
    return field->property("fieldInvalid").toBool();
}

class PresetEditor : public ::testing::Test {
protected:
    void SetUp() override { clearTestPresetsFolder(); }
    void TearDown() override { clearTestPresetsFolder(); }
    ScopedAlertRecorder alerts;
};

// ---- Base editor ----

TEST_F(PresetEditor, CustomWidthAndHeightReadAsUnsignedDecimals) {
    struct Row {
        QString text;
        uint64_t width;
    };
    const Row rows[] = {{"", 0},
                        {"-640", 0},
                        {"64O", 0},
                        {"18446744073709551616", 0},
                        {" 640", 0},
                        {"640", 640},
                        {"18446744073709551615", UINT64_MAX}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        auto preset = std::make_shared<QRVStreamingPreset>();
        preset->setVideoWidth(99);
        auto editor = loadedEditor<PresetViewController>(preset);
        choose(editor->resolutionPopUpButton(), "Custom");
        EXPECT_TRUE(editor->widthTextField()->isEnabled());
        retype(editor->widthTextField(), row.text);
        EXPECT_EQ(preset->videoWidth(), row.width);
    }
}

TEST_F(PresetEditor, ResolutionItemFollowsThePresetSize) {
    struct Row {
        uint64_t width, height;
        QString item;
        bool fieldsEnabled;
    };
    const Row rows[] = {
        {0, 0, "Same as source", false}, {1280, 720, "1280 x 720", false}, {1000, 500, "Custom", true}};
    for (const Row& row : rows) {
        auto preset = std::make_shared<QRVStreamingPreset>();
        preset->setVideoWidth(row.width);
        preset->setVideoHeight(row.height);
        auto editor = loadedEditor<PresetViewController>(preset);
        EXPECT_EQ(editor->resolutionPopUpButton()->currentText(), row.item);
        EXPECT_EQ(editor->widthTextField()->isEnabled(), row.fieldsEnabled);
    }
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<PresetViewController>(preset);
    choose(editor->resolutionPopUpButton(), "1920 x 1080");
    EXPECT_EQ(preset->videoWidth(), 1920u);
    EXPECT_EQ(preset->videoHeight(), 1080u);
    choose(editor->resolutionPopUpButton(), "Same as source");
    EXPECT_EQ(preset->videoWidth(), 0u);
}

TEST_F(PresetEditor, FrameRateTagsAndSampleRate) {
    EXPECT_EQ(frameRateTag(29.97), 2997);
    EXPECT_EQ(frameRateTag(25), 2500);
    EXPECT_EQ(frameRateTag(0.0), 0);
    EXPECT_EQ(frameRateTag(23.976), 2398);
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setVideoFramerate(29.97);
    preset->setAudioSamplerate(48000);
    auto editor = loadedEditor<PresetViewController>(preset);
    EXPECT_EQ(editor->frameratePopUpButton()->currentData().toInt(), 2997);
    EXPECT_EQ(editor->sampleratePopUpButton()->currentData().toInt(), 48000);
    choose(editor->frameratePopUpButton(), "59.94");
    EXPECT_DOUBLE_EQ(preset->videoFramerate(), 59.94);
    choose(editor->sampleratePopUpButton(), "44.1 kHz");
    EXPECT_EQ(preset->audioSamplerate(), 44100u);
}

TEST_F(PresetEditor, BitrateLabelRoundsToTensAndGroups) {
    EXPECT_EQ(bitrateQualityString(2345), "Bitrate:  2,350 kbps");
    EXPECT_EQ(bitrateQualityString(2344), "Bitrate:  2,340 kbps");
    EXPECT_EQ(bitrateQualityString(995), "Bitrate:  1,000 kbps");
    EXPECT_EQ(bitrateQualityString(4), "Bitrate:  0 kbps");

    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setVideoWidth(1920);
    preset->setVideoHeight(1080);
    preset->setVideoFramerate(25);
    preset->setVideoQualityIndex(2);
    auto editor = loadedEditor<PresetViewController>(preset);
    EXPECT_EQ(editor->bitrateQualityStringLabel()->text(), "Bitrate:  4,500 kbps");
    editor->videoQualitySlider()->setValue(4);
    EXPECT_EQ(preset->videoQualityIndex(), 4u);
    EXPECT_EQ(editor->bitrateQualityStringLabel()->text(), "Bitrate:  6,000 kbps");
    choose(editor->frameratePopUpButton(), "50");
    EXPECT_EQ(editor->bitrateQualityStringLabel()->text(), "Bitrate:  9,000 kbps");

    PresetViewController empty;
    EXPECT_EQ(empty.bitrateQualityStringLabelValue(), "");
}

TEST_F(PresetEditor, DefaultNameTakesTheSmallestFreeNumber) {
    EXPECT_EQ(nextDefaultPresetName(), "Streaming Preset 1");
    touchPresetFile("Streaming Preset 1");
    touchPresetFile("Streaming Preset 3");
    EXPECT_EQ(nextDefaultPresetName(), "Streaming Preset 2");
    clearTestPresetsFolder();
    touchPresetFile("streaming preset 1");
    EXPECT_EQ(nextDefaultPresetName(), "Streaming Preset 1");
}

TEST_F(PresetEditor, DefaultsKeepANameAndFillTheRest) {
    auto named = std::make_shared<QRVStreamingPreset>();
    named->setName("Studio");
    named->setVideoWidth(1280);
    auto editor = loadedEditor<PresetViewController>(named, true);
    EXPECT_EQ(named->name(), "Studio");
    EXPECT_EQ(named->videoWidth(), 0u);
    EXPECT_EQ(named->videoQualityIndex(), 2u);
    EXPECT_EQ(named->videoCodecName(), "H.264");
    EXPECT_EQ(named->videoEncoderProfileName(), "H264_Main_AutoLevel");
    EXPECT_EQ(named->audioCodecName(), "AAC");
    EXPECT_EQ(named->audioBitrate(), 128u);
    EXPECT_EQ(named->audioSamplerate(), 0u);
    EXPECT_EQ(named->audioChannelsNumber(), 2u);
    EXPECT_EQ(editor->resolutionPopUpButton()->currentText(), "Same as source");

    auto unnamed = std::make_shared<QRVStreamingPreset>();
    auto second = loadedEditor<PresetViewController>(unnamed, true);
    EXPECT_EQ(unnamed->name(), "Streaming Preset 1");
    EXPECT_EQ(second->nameTextField()->text(), "Streaming Preset 1");
    retype(second->nameTextField(), "Renamed");
    EXPECT_EQ(unnamed->name(), "Renamed");
    EXPECT_FALSE(second->hasValidFields());
}

TEST_F(PresetEditor, ProfileLevelsAndFieldMark) {
    QComboBox popUp;
    popUp.addItem("old");
    fillProfileLevelPopUp(1, &popUp);
    EXPECT_EQ(popUp.count(), 0);
    fillProfileLevelPopUp(0, &popUp);
    ASSERT_EQ(popUp.count(), 33);
    EXPECT_EQ(popUp.itemText(0), "H264_Baseline_1_3");
    EXPECT_EQ(popUp.itemText(32), "H264_High_AutoLevel");
    EXPECT_EQ(popUp.findText("H264_Extended_5_0"), 21);

    QLineEdit field;
    setFieldValidity(&field, false);
    EXPECT_TRUE(isMarked(&field));
    EXPECT_TRUE(field.styleSheet().contains("red"));
    setFieldValidity(&field, true);
    EXPECT_FALSE(isMarked(&field));
    EXPECT_TRUE(field.styleSheet().isEmpty());
}

TEST_F(PresetEditor, StreamKeyPatternTable) {
    struct Row {
        QString key;
        bool matches;
    };
    const Row rows[] = {
        {"abcd-efgh-ijkl", true}, {"a&b=c/d:e_f?g", true}, {"", true},
        {"a b", false},           {"key.1", false},        {QString::fromUtf8("cl\u00e9"), false},
        {"%41", false},           {"key\n", false},        {"\nkey", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(fieldMatchesPattern(row.key, streamKeyFieldPattern), row.matches);
    }
    EXPECT_TRUE(fieldMatchesPattern("live.example.com", hostFieldPattern));
    EXPECT_FALSE(fieldMatchesPattern("-live.example.com", hostFieldPattern));
    EXPECT_FALSE(fieldMatchesPattern("live..example", hostFieldPattern));
    EXPECT_TRUE(fieldMatchesPattern("live/sub:1_a.b-c", applicationFieldPattern));
    EXPECT_FALSE(fieldMatchesPattern("", applicationFieldPattern));
}

// ---- Custom editor ----

TEST_F(PresetEditor, CustomNewPresetDefaults) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<CustomPresetViewController>(preset, true);
    EXPECT_EQ(preset->destination(), "custom");
    EXPECT_EQ(preset->transportProtocol(), "tcp");
    EXPECT_EQ(preset->videoEncoderProfileName(), "H264_Main_AutoLevel");
    EXPECT_EQ(editor->profileLevelPopUpButton()->currentText(), "H264_Main_AutoLevel");
    EXPECT_FALSE(preset->url().has_value());
    EXPECT_EQ(editor->portTextField()->text(), "1935");
    EXPECT_EQ(editor->protocolPopUpButton()->currentText(), "RTMP");
    EXPECT_FALSE(editor->requiresAuthenticationCheckBox()->isChecked());
    EXPECT_TRUE(editor->logInView()->isHidden());
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(editor->showStreamKeyCheckBox(), Qt::LeftButton);
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(editor->hasValidFields());
}

TEST_F(PresetEditor, CustomProtocolShownAndWritten) {
    struct Shown {
        std::string url, transport;
        QString item;
    };
    const Shown shown[] = {{"rtsp://h/cam", "udp", "RTSP/UDP"},
                           {"rtsp://h/cam", "tcp", "RTSP/TCP"},
                           {"rtsp://h/cam", "", "RTMP"},
                           {"rtmps://h/app", "udp", "RTMPS"},
                           {"rtmp://h/app", "tcp", "RTMP"}};
    for (const Shown& row : shown) {
        SCOPED_TRACE(row.url + " " + row.transport);
        auto preset = presetWithUrl(row.url);
        preset->setTransportProtocol(row.transport);
        auto editor = loadedEditor<CustomPresetViewController>(preset);
        EXPECT_EQ(editor->protocolPopUpButton()->currentText(), row.item);
        EXPECT_EQ(preset->transportProtocol(), row.transport); // showing writes nothing
    }
    struct Written {
        QString item;
        int protocol;
        std::string transport, url;
    };
    const Written written[] = {{"RTMPS", 1, "udp", "rtmps://h:1935/live"},
                               {"RTSP/TCP", 2, "tcp", "rtsp://h:1935/live"},
                               {"RTSP/UDP", 2, "udp", "rtsp://h:1935/live"},
                               {"RTMP", 0, "udp", "rtmp://h:1935/live"}};
    auto preset = presetWithUrl("rtmp://h:1935/live");
    auto editor = loadedEditor<CustomPresetViewController>(preset);
    for (const Written& row : written) {
        SCOPED_TRACE(row.item.toStdString());
        choose(editor->protocolPopUpButton(), row.item);
        EXPECT_EQ(preset->protocol(), row.protocol);
        EXPECT_EQ(preset->transportProtocol(), row.transport);
        EXPECT_EQ(urlText(preset), row.url);
    }
}

TEST_F(PresetEditor, ComposeTable) {
    struct Row {
        QString item, host, port, application;
        std::string url, transport;
    };
    const Row rows[] = {
        {"RTMP", "h", "1935", "live", "rtmp://h:1935/live", "udp"},
        {"RTMP", "h", "+1935", "live", "rtmp://h:1935/live", "udp"},
        {"RTMP", "h", "", "live", "rtmp://h/live", "udp"},
        {"RTMP", "h", "19x5", "live", "rtmp://h/live", "udp"},
        {"RTMP", "h", "-1", "live", "rtmp://h/live", "udp"},
        {"RTSP/TCP", "h", "554", "cam", "rtsp://h:554/cam", "tcp"},
        {"RTMPS", "h", "443", "live?x=1", "rtmps://h:443/live%253Fx=1", "udp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        auto preset = std::make_shared<QRVStreamingPreset>();
        auto editor = loadedEditor<CustomPresetViewController>(preset, true);
        choose(editor->protocolPopUpButton(), row.item);
        editor->hostTextField()->setText(row.host);
        editor->portTextField()->setText(row.port);
        editor->applicationTextField()->setText(row.application);
        editor->composePresetURL();
        EXPECT_EQ(urlText(preset), row.url);
        EXPECT_EQ(preset->transportProtocol(), row.transport);
        ASSERT_TRUE(preset->url());
        EXPECT_FALSE(preset->url()->query().has_value());
    }
    // The "?" comes back when the preset is opened again.
    auto preset = presetWithUrl("rtmps://h:443/live%253Fx=1");
    auto reopened = loadedEditor<CustomPresetViewController>(preset);
    EXPECT_EQ(reopened->applicationTextField()->text(), "live?x=1");
    EXPECT_EQ(reopened->hostTextField()->text(), "h");
    EXPECT_EQ(reopened->portTextField()->text(), "443");
}

TEST_F(PresetEditor, PastedURLIsSpreadOverTheFields) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<CustomPresetViewController>(preset, true);
    pasteInto(editor->hostTextField(), "rtmp://127.0.0.1:19350/live/k1");
    EXPECT_EQ(editor->hostTextField()->text(), "127.0.0.1");
    EXPECT_EQ(editor->portTextField()->text(), "19350");
    EXPECT_EQ(editor->protocolPopUpButton()->currentText(), "RTMP");
    EXPECT_EQ(editor->applicationTextField()->text(), "live");
    EXPECT_EQ(editor->streamKeyTextField()->text(), "k1");
    EXPECT_EQ(preset->streamKey(), "k1");
    EXPECT_EQ(urlText(preset), "rtmp://127.0.0.1:19350/live");
    EXPECT_TRUE(editor->hasValidFields());
}

TEST_F(PresetEditor, URLPastedIntoTheKeyFieldWritesTheKeyThenSplits) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<CustomPresetViewController>(preset, true);
    pasteInto(editor->streamKeyTextField(), "rtmps://u:p@h/app/k/x");
    EXPECT_EQ(editor->streamKeyTextField()->text(), "k");
    EXPECT_EQ(preset->streamKey(), "k");
    EXPECT_EQ(editor->protocolPopUpButton()->currentText(), "RTMPS");
    EXPECT_EQ(editor->applicationTextField()->text(), "app");
    EXPECT_EQ(preset->authLogin(), "u");
    EXPECT_EQ(preset->authPassword(), "p");
    EXPECT_TRUE(editor->requiresAuthenticationCheckBox()->isChecked());
    EXPECT_FALSE(editor->logInView()->isHidden());
    EXPECT_EQ(editor->loginTextField()->text(), "u");
    EXPECT_EQ(editor->portTextField()->text(), "1935");
    EXPECT_EQ(urlText(preset), "rtmps://h:1935/app");
    EXPECT_FALSE(isMarked(editor->streamKeyTextField()));
    // Unticking drops the credentials from the preset at once.
    QTest::mouseClick(editor->requiresAuthenticationCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(preset->authLogin().has_value());
    EXPECT_FALSE(preset->authPassword().has_value());
    EXPECT_TRUE(editor->logInView()->isHidden());
}

TEST_F(PresetEditor, RTSPAddressSelectsUDPWithoutWritingTheTransport) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<CustomPresetViewController>(preset, true);
    pasteInto(editor->hostTextField(), "rtsp://c:554/s");
    EXPECT_EQ(editor->protocolPopUpButton()->currentText(), "RTSP/UDP");
    EXPECT_EQ(preset->transportProtocol(), "tcp");
    EXPECT_EQ(urlText(preset), "rtsp://c:554/s");
}

TEST_F(PresetEditor, EmptyAndRelativeTextsAreNotSplit) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    auto editor = loadedEditor<CustomPresetViewController>(preset);
    retype(editor->hostTextField(), "");
    EXPECT_EQ(urlText(preset), "rtmp://h:1935/live");
    EXPECT_FALSE(editor->hasValidFields());
    retype(editor->hostTextField(), "h");
    EXPECT_TRUE(editor->hasValidFields());

    retype(editor->applicationTextField(), "live/sub");
    EXPECT_EQ(editor->applicationTextField()->text(), "live/sub");
    EXPECT_EQ(editor->hostTextField()->text(), "h");
    EXPECT_EQ(urlText(preset), "rtmp://h:1935/live/sub");

    pasteInto(editor->applicationTextField(), "live app");
    EXPECT_TRUE(isMarked(editor->applicationTextField()));
    EXPECT_FALSE(editor->hasValidFields());
    EXPECT_EQ(urlText(preset), "rtmp://h:1935/live/sub");
}

TEST_F(PresetEditor, BadPortsAreMarkedAndRefused) {
    for (const QString port : {"19x5", "0", "65536", "-1", "99999", "1 935"}) {
        SCOPED_TRACE(port.toStdString());
        auto preset = presetWithUrl("rtmp://h:1935/live");
        auto editor = loadedEditor<CustomPresetViewController>(preset);
        pasteInto(editor->portTextField(), port);
        EXPECT_EQ(editor->portTextField()->text(), port);
        EXPECT_TRUE(isMarked(editor->portTextField()));
        EXPECT_FALSE(editor->hasValidFields());
        EXPECT_EQ(urlText(preset), "rtmp://h:1935/live");
    }
    auto preset = presetWithUrl("rtmp://h:1935/live");
    auto editor = loadedEditor<CustomPresetViewController>(preset);
    retype(editor->portTextField(), "65535");
    EXPECT_FALSE(isMarked(editor->portTextField()));
    EXPECT_EQ(urlText(preset), "rtmp://h:65535/live");
    EXPECT_TRUE(editor->hasValidFields());
    retype(editor->portTextField(), "");
    EXPECT_FALSE(editor->hasValidFields());
}

TEST_F(PresetEditor, BadStreamKeyIsMarkedUntilFixed) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    auto editor = loadedEditor<CustomPresetViewController>(preset);
    QTest::keyClicks(editor->streamKeyTextField(), "a b");
    EXPECT_TRUE(isMarked(editor->streamKeyTextField()));
    EXPECT_FALSE(editor->hasValidFields());
    retype(editor->streamKeyTextField(), "ab");
    EXPECT_FALSE(isMarked(editor->streamKeyTextField()));
    EXPECT_EQ(preset->streamKey(), "ab");
    EXPECT_TRUE(editor->hasValidFields());
}

TEST_F(PresetEditor, PasswordSurvivesTheShowCharactersSwap) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setAuthPassword("");
    auto editor = loadedEditor<CustomPresetViewController>(preset);
    EXPECT_TRUE(editor->requiresAuthenticationCheckBox()->isChecked()); // an empty password counts
    QTest::keyClicks(editor->passwordSecureTextField(), "s3cret");
    EXPECT_EQ(preset->authPassword(), "s3cret");
    EXPECT_TRUE(editor->passwordTextField()->isHidden());
    auto* toggle = editor->findChild<QCheckBox*>("showCharactersCheckBox");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(editor->passwordTextField()->isHidden());
    EXPECT_TRUE(editor->passwordSecureTextField()->isHidden());
    EXPECT_EQ(editor->passwordTextField()->text(), "s3cret");
}

// ---- SRT editor ----

TEST_F(PresetEditor, SRTNewPresetDefaults) {
    auto preset = presetWithUrl("srt://old:1");
    auto editor = loadedEditor<SRTPresetViewController>(preset, true);
    EXPECT_EQ(preset->destination(), "srt");
    EXPECT_EQ(preset->videoEncoderProfileName(), "H264_Main_AutoLevel");
    EXPECT_EQ(editor->profileLevelPopUpButton()->currentText(), "H264_Main_AutoLevel");
    EXPECT_FALSE(preset->url().has_value());
    choose(editor->profileLevelPopUpButton(), "H264_High_4_1");
    EXPECT_EQ(preset->videoEncoderProfileName(), "H264_High_4_1");
}

TEST_F(PresetEditor, SRTAddressTable) {
    struct Row {
        QString text;
        bool valid, warning;
    };
    const Row rows[] = {
        {"foo", false, false},           {"srt://h", false, false},
        {"srt://h:0", false, false},     {"srt://h:65536", false, false},
        {"http://h:9000", false, false}, {"SRT://h:9000", false, false},
        {"srt://:9000", false, false},   {"srt://:9000?mode=listener", true, false},
        {"srt://h:9000", true, false},   {"srt://h:9000?mode=caller&passphrase=abcdefghij", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        auto preset = std::make_shared<QRVStreamingPreset>();
        auto editor = loadedEditor<SRTPresetViewController>(preset, true);
        QTest::keyClicks(editor->urlTextField(), row.text);
        EXPECT_EQ(preset->url().has_value(), row.valid);
        EXPECT_EQ(isMarked(editor->urlTextField()), !row.valid);
        EXPECT_EQ(editor->hasValidFields(), row.valid);
        EXPECT_EQ(!editor->passphraseWarningLabel()->isHidden(), row.warning);
    }
}

TEST_F(PresetEditor, SRTExistingPresetAndClearing) {
    auto preset = presetWithUrl("srt://h:9000");
    preset->setVideoEncoderProfileName("Mine");
    auto editor = loadedEditor<SRTPresetViewController>(preset);
    EXPECT_EQ(editor->urlTextField()->text(), "srt://h:9000");
    EXPECT_TRUE(editor->hasValidFields());
    EXPECT_EQ(editor->profileLevelPopUpButton()->currentIndex(), 0); // unknown name: selection stays
    EXPECT_EQ(preset->videoEncoderProfileName(), "Mine");
    retype(editor->urlTextField(), "");
    EXPECT_FALSE(preset->url().has_value());
    EXPECT_TRUE(isMarked(editor->urlTextField()));
    EXPECT_FALSE(editor->hasValidFields());
}

// ---- Platform editors ----

TEST_F(PresetEditor, PlatformDefaults) {
    auto youtube = std::make_shared<QRVStreamingPreset>();
    youtube->setUseBackupServer(true);
    auto y = loadedEditor<YoutubePresetViewController>(youtube, true);
    EXPECT_EQ(youtube->destination(), "youtube");
    EXPECT_EQ(urlText(youtube), "rtmp://a.rtmp.youtube.com/live2");
    EXPECT_FALSE(youtube->url()->port().has_value());
    EXPECT_FALSE(youtube->useBackupServer());
    EXPECT_EQ(youtube->audioBitrate(), 128u);
    EXPECT_EQ(youtube->audioSamplerate(), 0u);
    EXPECT_EQ(y->sampleratePopUpButton()->currentData().toInt(), 0);

    auto facebook = std::make_shared<QRVStreamingPreset>();
    auto f = loadedEditor<FacebookPresetViewController>(facebook, true);
    EXPECT_EQ(facebook->destination(), "facebook");
    EXPECT_EQ(urlText(facebook), "rtmps://live-api-s.facebook.com:443/rtmp/");
    EXPECT_FALSE(facebook->useBackupServer());

    // Twitch's documented default ingest, over TLS.
    auto twitch = std::make_shared<QRVStreamingPreset>();
    auto t = loadedEditor<TwitchPresetViewController>(twitch, true);
    EXPECT_EQ(twitch->destination(), "twitch");
    EXPECT_EQ(urlText(twitch), "rtmps://ingest.global-contribute.live-video.net:443/app");
    EXPECT_FALSE(t->hasValidFields()) << "no stream key yet";
    EXPECT_EQ(t->streamKeyTextField()->echoMode(), QLineEdit::Password);
}

// The Twitch editor checks its stream key as it is typed, as the other platforms' editors do;
// Twitch's keys (live_ followed by digits and letters, an optional ?bandwidthtest=true) pass.
TEST_F(PresetEditor, TwitchStreamKeyIsCheckedWhileTyped) {
    struct Row {
        QString key;
        bool taken;
    };
    const Row rows[] = {{"live_44322889_a34ub37c8ajv98a0", true},
                        {"live_123456789_AbCdEf?bandwidthtest=true", true},
                        {"live_1 2", false},
                        {"live_1.2", false},
                        {"", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        auto preset = std::make_shared<QRVStreamingPreset>();
        auto editor = loadedEditor<TwitchPresetViewController>(preset, true);
        retype(editor->streamKeyTextField(), row.key);
        EXPECT_EQ(isMarked(editor->streamKeyTextField()), !row.key.isEmpty() && !row.taken);
        EXPECT_EQ(editor->hasValidFields(), row.taken);
        EXPECT_EQ(preset->streamKey(),
                  row.key.isEmpty() ? std::nullopt : std::optional(row.key.toStdString()));
    }
}

TEST_F(PresetEditor, YoutubeOpensOnItsOwnURLAndServer) {
    auto preset = presetWithUrl("rtmp://elsewhere/app");
    preset->setUseBackupServer(true);
    auto editor = loadedEditor<YoutubePresetViewController>(preset);
    EXPECT_EQ(urlText(preset), "rtmp://a.rtmp.youtube.com/live2");
    EXPECT_EQ(editor->serverPopUpButton()->currentData().toInt(), 1);
    choose(editor->serverPopUpButton(), "Primary server");
    EXPECT_FALSE(preset->useBackupServer());
    choose(editor->serverPopUpButton(), "Backup server");
    EXPECT_TRUE(preset->useBackupServer());

    auto primary = presetWithUrl("rtmp://elsewhere/app");
    auto second = loadedEditor<YoutubePresetViewController>(primary);
    EXPECT_EQ(second->serverPopUpButton()->currentData().toInt(), 0);
}

TEST_F(PresetEditor, PlatformStreamKeyIsCheckedWhileTyped) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    auto editor = loadedEditor<FacebookPresetViewController>(preset, true);
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor->hasValidFields());
    QTest::keyClicks(editor->streamKeyTextField(), "FB-1 ");
    EXPECT_TRUE(isMarked(editor->streamKeyTextField()));
    EXPECT_FALSE(editor->doesStreamKeyMatchRegex());
    EXPECT_FALSE(editor->hasValidFields());
    QTest::keyClick(editor->streamKeyTextField(), Qt::Key_Backspace);
    EXPECT_FALSE(isMarked(editor->streamKeyTextField()));
    EXPECT_TRUE(editor->hasValidFields());
    EXPECT_EQ(preset->streamKey(), "FB-1");
    retype(editor->streamKeyTextField(), "");
    EXPECT_FALSE(isMarked(editor->streamKeyTextField()));
    EXPECT_FALSE(editor->hasValidFields());
    QTest::mouseClick(editor->showStreamKeyCheckBox(), Qt::LeftButton);
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Normal);
}

// ---- The editor sheet ----

class PresetSheet : public PresetEditor {
protected:
    void SetUp() override {
        PresetEditor::SetUp();
        sheet.setDelegate(&delegate);
    }
    void openSheet(PresetPtr preset) {
        sheet.setPreset(std::move(preset));
        sheet.open();
        ASSERT_TRUE(sheet.isVisible());
    }
    void click(const QString& identifier) {
        auto* tile = sheet.destinationButton(identifier);
        ASSERT_NE(tile, nullptr) << identifier.toStdString();
        QTest::mouseClick(tile, Qt::LeftButton);
    }
    template <typename T = QLineEdit> T* field(const char* name) {
        return sheet.containerView()->findChild<T*>(QString::fromLatin1(name));
    }
    void apply() { QTest::mouseClick(sheet.applyButton(), Qt::LeftButton); }

    RecordingEditDelegate delegate;
    EditPresetViewController sheet;
};

TEST_F(PresetSheet, NewPresetThroughTheWowzaTile) {
    openSheet(nullptr);
    EXPECT_TRUE(sheet.containerView()->isHidden());
    EXPECT_TRUE(sheet.applyButton()->isHidden());
    EXPECT_EQ(sheet.selectedDestinationItemView(), nullptr);

    click("wowza");
    ASSERT_NE(qobject_cast<CustomPresetViewController*>(sheet.presetViewController()), nullptr);
    EXPECT_FALSE(sheet.applyButton()->isHidden());
    EXPECT_TRUE(sheet.destinationButton("wowza")->isSelected());
    auto edited = sheet.editedPreset();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->destination(), "custom");
    EXPECT_EQ(field("portTextField")->text(), "1935");
    EXPECT_EQ(field("nameTextField")->text(), "Streaming Preset 1");

    pasteInto(field("hostTextField"), "rtmp://127.0.0.1:19350/live/k1");
    apply();
    EXPECT_TRUE(alerts.presenter->alerts.empty()) << alerts.presenter->messages().join("|").toStdString();
    ASSERT_EQ(delegate.applied.size(), 1u);
    const PresetPtr applied = delegate.applied[0];
    EXPECT_EQ(applied, edited); // the object the editors changed
    EXPECT_EQ(applied->destination(), "custom");
    EXPECT_EQ(urlText(applied), "rtmp://127.0.0.1:19350/live");
    EXPECT_EQ(applied->streamKey(), "k1");
    const QByteArray expectedIcon = tiffRepresentation(presetImageNamed("wowza_GREY"));
    ASSERT_FALSE(expectedIcon.isEmpty());
    ASSERT_TRUE(applied->destinationIconData());
    EXPECT_EQ(*applied->destinationIconData(), qrv::Bytes(expectedIcon.begin(), expectedIcon.end()));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(sheet.destinationButton("wowza")->isSelected());

    openSheet(applied);
    EXPECT_TRUE(sheet.destinationButton("custom")->isSelected());
    EXPECT_FALSE(sheet.destinationButton("wowza")->isSelected());
    EXPECT_EQ(field("hostTextField")->text(), "127.0.0.1");
    EXPECT_NE(sheet.editedPreset(), applied); // a fresh working copy
}

TEST_F(PresetSheet, ExistingPresetTakesTheWowzaIdentifier) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Studio");
    preset->setDestination("custom");
    preset->setVideoWidth(1280);
    preset->setVideoHeight(720);
    openSheet(preset);
    click("wowza");
    EXPECT_EQ(sheet.editedPreset()->destination(), "wowza");
    EXPECT_EQ(sheet.editedPreset()->videoWidth(), 1280u); // no defaults for an existing preset
    EXPECT_EQ(field("hostTextField")->text(), "h");
    apply();
    ASSERT_EQ(delegate.applied.size(), 1u);
    EXPECT_EQ(delegate.applied[0]->destination(), "wowza");
    EXPECT_EQ(preset->destination(), "custom"); // the original is left alone
    openSheet(delegate.applied[0]);
    EXPECT_TRUE(sheet.destinationButton("wowza")->isSelected());
}

TEST_F(PresetSheet, PlatformTilesKeepTheFirstDefaults) {
    openSheet(nullptr);
    click("youtube");
    auto edited = sheet.editedPreset();
    ASSERT_NE(qobject_cast<YoutubePresetViewController*>(sheet.presetViewController()), nullptr);
    click("facebook");
    ASSERT_NE(qobject_cast<FacebookPresetViewController*>(sheet.presetViewController()), nullptr);
    EXPECT_EQ(sheet.editedPreset(), edited);
    EXPECT_EQ(edited->destination(), "facebook");
    EXPECT_EQ(urlText(edited), "rtmp://a.rtmp.youtube.com/live2");

    // A click on the selected tile neither rebuilds the editor nor touches the preset.
    PresetViewController* editor = sheet.presetViewController();
    edited->setDestination("changed");
    click("facebook");
    EXPECT_EQ(sheet.presetViewController(), editor);
    EXPECT_EQ(edited->destination(), "changed");

    // Twitch's editor puts Twitch's address in place of the one an earlier tile left.
    click("twitch");
    EXPECT_TRUE(sheet.destinationButton("twitch")->isSelected());
    EXPECT_EQ(urlText(edited), "rtmps://ingest.global-contribute.live-video.net:443/app");
    apply();
    ASSERT_EQ(alerts.presenter->alerts.size(), 1u);
    EXPECT_EQ(alerts.presenter->alerts[0].title, "Please verify values and make sure it is valid.");
    EXPECT_EQ(alerts.presenter->alerts[0].message, "All the fields are not fullfilled");
    EXPECT_EQ(alerts.presenter->alerts[0].buttonTitles, QStringList{"OK"});
    EXPECT_EQ(alerts.presenter->alerts[0].style, AlertStyle::Warning);
    EXPECT_TRUE(delegate.applied.empty());
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(PresetSheet, StreamKeyThatMakesNoValidURLIsRefusedWithAnAlert) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Studio");
    preset->setDestination("custom");
    preset->setStreamKey("a b");
    openSheet(preset);
    EXPECT_TRUE(sheet.presetViewController()->hasValidFields());
    apply();
    ASSERT_EQ(alerts.presenter->alerts.size(), 1u);
    EXPECT_EQ(alerts.presenter->alerts[0].message, "Could not create a valid URL");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(delegate.applied.empty());
}

TEST_F(PresetSheet, BadNamesAreRefusedBeforeApplyWithWhatIsWrong) {
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    struct Row {
        QString name;
        QString message; // empty: the name is good
    };
    const Row rows[] = {
        {"", "The preset name is empty."},
        {"   ", "The preset name is made of blanks only."},
        {" \t ", "The preset name is made of blanks only."},
        {QString::fromUtf8("\u00a0\u3000"), "The preset name is made of blanks only."},
        {" Studio ", ""},
        {"Studio  B", ""},
        {"a/b", "The preset name cannot hold a \"/\"."},
        {"/", "The preset name cannot hold a \"/\"."},
        {nul, "The preset name cannot hold a NUL character."},
        {".", "The preset name cannot be \".\": it names a folder."},
        {"..", "The preset name cannot be \"..\": it names a folder."},
        // 250 bytes in UTF-8
        {QString(125, QChar(0xe9)),
         "The preset name is too long for a file name: at most 249 bytes, it has 250."},
        {QString(300, QChar('a')),
         "The preset name is too long for a file name: at most 249 bytes, it has 300."},
        {QString(124, QChar(0xe9)) + "a", ""},
        {"...", ""},
        {"Studio: main", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        alerts.presenter->alerts.clear();
        delegate.applied.clear();
        auto preset = presetWithUrl("rtmp://h:1935/live");
        preset->setName("Studio");
        preset->setDestination("custom");
        openSheet(preset);
        auto* name = field("nameTextField");
        name->selectAll();
        name->del();
        name->insert(row.name);
        emit name->textEdited(name->text());
        apply();
        if (row.message.isEmpty()) {
            EXPECT_TRUE(alerts.presenter->alerts.empty());
            EXPECT_EQ(delegate.applied.size(), 1u);
        } else {
            ASSERT_EQ(alerts.presenter->alerts.size(), 1u);
            EXPECT_EQ(alerts.presenter->alerts[0].message, row.message);
            EXPECT_TRUE(delegate.applied.empty());
            EXPECT_TRUE(sheet.isVisible());
            EXPECT_EQ(preset->name(), "Studio");
            sheet.reject();
        }
    }
    EXPECT_FALSE(isValidPresetName(QString(125, QChar(0xe9))));
    EXPECT_TRUE(isValidPresetName(QString(249, QChar('a'))));
    EXPECT_FALSE(isValidPresetName(QString(250, QChar('a'))));
}

TEST_F(PresetSheet, NameOfAnotherListedPresetIsRefused) {
    auto studio = presetWithUrl("rtmp://h:1935/live");
    studio->setName("Studio");
    studio->setDestination("custom");
    auto other = presetWithUrl("rtmp://h:1935/live");
    other->setName(QString::fromUtf8("Caf\u00e9").toStdString());
    sheet.setListedPresets([&] { return std::vector<PresetPtr>{studio, other}; });

    openSheet(studio); // its own name is no clash
    apply();
    EXPECT_TRUE(alerts.presenter->alerts.empty());
    ASSERT_EQ(delegate.applied.size(), 1u);

    openSheet(studio);
    auto* name = field("nameTextField");
    name->selectAll();
    name->del();
    name->insert(QString::fromUtf8("Cafe\u0301"));
    emit name->textEdited(name->text());
    apply();
    ASSERT_EQ(alerts.presenter->alerts.size(), 1u);
    EXPECT_EQ(alerts.presenter->alerts[0].message, "Another preset has already the same name.");
    EXPECT_EQ(delegate.applied.size(), 1u);
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(PresetSheet, ReusedSheetStartsEmptyForANewPreset) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Studio");
    preset->setDestination("custom");
    openSheet(preset);
    sheet.destinationButton("wowza")->select(); // left over by a showing that ended otherwise
    sheet.hide();
    openSheet(nullptr);
    EXPECT_TRUE(sheet.containerView()->isHidden());
    EXPECT_EQ(sheet.containerView()->findChild<PresetViewController*>(), nullptr);
    EXPECT_FALSE(sheet.destinationButton("custom")->isSelected());
    EXPECT_FALSE(sheet.destinationButton("wowza")->isSelected());
    sheet.applyButtonPushed(); // no working copy: nothing happens
    EXPECT_TRUE(alerts.presenter->alerts.empty());
    EXPECT_TRUE(delegate.applied.empty());
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(PresetSheet, EscapeCancelsAndAnUnknownDestinationStillEdits) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Elsewhere");
    preset->setDestination("dropbox");
    openSheet(preset);
    EXPECT_EQ(sheet.selectedDestinationItemView(), nullptr);
    EXPECT_NE(qobject_cast<CustomPresetViewController*>(sheet.presetViewController()), nullptr);
    EXPECT_FALSE(sheet.applyButton()->isHidden());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(sheet.isVisible());

    // Apply without a tile goes on without icon.
    openSheet(preset);
    apply();
    ASSERT_EQ(delegate.applied.size(), 1u);
    EXPECT_EQ(delegate.applied[0]->destination(), "dropbox");
}

// ---- The sheet from the keyboard ----

QString describe(const QWidget* w) {
    return w ? QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
             : QStringLiteral("<none>");
}

std::string describe(const std::vector<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* w : widgets) {
        names << describe(w);
    }
    return names.join(" → ").toStdString();
}

// The sheet's controls that Tab can reach now, in the order the sheet shows them: top to bottom
// and left to right within a row (a row: the controls whose middle lies within the height of
// its first one), first in the scrolling part of the sheet, then below it. Taken from where the
// controls are, not from the Tab chain.
std::vector<QWidget*> tabStopsAsShown(EditPresetViewController& sheet) {
    // Where the layouts put the controls once they have run.
    QCoreApplication::processEvents();
    auto* content = sheet.findChild<QWidget*>("contentView");
    struct Stop {
        QWidget* widget;
        int part;
        QRect rect;
    };
    std::vector<Stop> stops;
    for (QWidget* w : sheet.findChildren<QWidget*>()) {
        if (w->window() != &sheet || !w->isVisibleTo(&sheet) || !w->isEnabled() ||
            (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
            continue;
        }
        const bool scrolled = content && content->isAncestorOf(w);
        QWidget* reference = scrolled ? content : static_cast<QWidget*>(&sheet);
        stops.push_back({w, scrolled ? 0 : 1, QRect(w->mapTo(reference, QPoint(0, 0)), w->size())});
    }
    std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return std::make_pair(a.part, a.rect.top()) < std::make_pair(b.part, b.rect.top());
    });
    std::vector<QWidget*> ordered;
    for (size_t first = 0; first < stops.size();) {
        size_t end = first + 1;
        while (end < stops.size() && stops[end].part == stops[first].part &&
               stops[end].rect.center().y() <= stops[first].rect.bottom()) {
            ++end;
        }
        std::sort(stops.begin() + first, stops.begin() + end,
                  [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        for (size_t i = first; i < end; ++i) {
            ordered.push_back(stops[i].widget);
        }
        first = end;
    }
    return ordered;
}

// Where the focus goes at each Tab pressed on the focused control, once round from start.
std::vector<QWidget*> tabRound(EditPresetViewController& sheet, QWidget* start, size_t presses) {
    start->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited{sheet.focusWidget()};
    for (size_t i = 1; i < presses; ++i) {
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Tab);
        visited.push_back(sheet.focusWidget());
    }
    return visited;
}

class SheetKeyboard : public PresetSheet {
protected:
    void openActive(PresetPtr preset) {
        openSheet(std::move(preset));
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    }
    QRVDestinationButtonControl* focusedTile() {
        return qobject_cast<QRVDestinationButtonControl*>(sheet.focusWidget());
    }
    // A key pressed on the control that has the focus, and the event loop's turn after it.
    void press(Qt::Key key) {
        QTest::keyClick(sheet.focusWidget(), key);
        QCoreApplication::processEvents();
    }
};

TEST_F(SheetKeyboard, TabFollowsTheFieldsAsShownInEveryEditor) {
    struct Row {
        const char* destination;
        bool credentials;
    };
    const Row rows[] = {{"custom", false},  {"custom", true},    {"wowza", true},  {"srt", false},
                        {"youtube", false}, {"facebook", false}, {"twitch", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.destination) + (row.credentials ? " with a login" : ""));
        auto preset =
            presetWithUrl(row.destination == std::string("srt") ? "srt://h:9000" : "rtmp://h:1935/live");
        preset->setName("Studio");
        preset->setDestination(row.destination);
        if (row.credentials) {
            preset->setAuthLogin("me");
        }
        openActive(preset);
        const std::vector<QWidget*> expected = tabStopsAsShown(sheet);
        ASSERT_GE(expected.size(), 4u) << describe(expected);
        // The row of tiles is one stop, at the top; Apply is the last.
        EXPECT_NE(qobject_cast<QRVDestinationButtonControl*>(expected.front()), nullptr)
            << describe(expected);
        EXPECT_EQ(expected.back(), sheet.applyButton());
        EXPECT_EQ(describe(tabRound(sheet, expected.front(), expected.size())), describe(expected));
        // And round again to the tiles.
        press(Qt::Key_Tab);
        EXPECT_EQ(sheet.focusWidget(), expected.front());
        sheet.reject();
    }
}

TEST_F(SheetKeyboard, TabReachesTheTilesOfANewPresetAndTheArrowsAndReturnChooseOne) {
    openActive(nullptr);
    const std::vector<QWidget*> empty = tabStopsAsShown(sheet);
    ASSERT_EQ(empty.size(), 2u) << describe(empty);
    EXPECT_EQ(empty.back(), sheet.cancelButton());
    EXPECT_EQ(describe(tabRound(sheet, sheet.cancelButton(), 2)),
              describe({sheet.cancelButton(), empty.front()}));
    ASSERT_NE(focusedTile(), nullptr);

    // The arrows walk the row as shown, left to right, and stop at its ends.
    std::vector<QRVDestinationButtonControl*> row;
    for (QRVDestinationButtonControl* tile : sheet.findChildren<QRVDestinationButtonControl*>()) {
        row.push_back(tile);
    }
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    EXPECT_EQ(focusedTile(), row.front());
    press(Qt::Key_Left);
    EXPECT_EQ(focusedTile(), row.front());
    for (size_t i = 1; i < row.size(); ++i) {
        press(Qt::Key_Right);
        EXPECT_EQ(focusedTile(), row[i]) << i;
    }
    press(Qt::Key_Right);
    EXPECT_EQ(focusedTile(), row.back());
    press(Qt::Key_Up);
    EXPECT_EQ(focusedTile(), row[row.size() - 2]);
    EXPECT_TRUE(sheet.isVisible()) << "moving chooses nothing";
    EXPECT_EQ(sheet.selectedDestinationItemView(), nullptr);

    // Return chooses the focused tile as a click does; Space another one.
    while (focusedTile() && focusedTile()->identifier() != "srt") {
        press(Qt::Key_Left);
    }
    ASSERT_NE(focusedTile(), nullptr);
    press(Qt::Key_Return);
    EXPECT_EQ(sheet.selectedDestinationItemView(), sheet.destinationButton("srt"));
    EXPECT_NE(qobject_cast<SRTPresetViewController*>(sheet.presetViewController()), nullptr);
    EXPECT_TRUE(sheet.isVisible()) << "Return on a tile is no Apply";
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    EXPECT_EQ(sheet.selectedDestinationItemView(), focusedTile());
    EXPECT_NE(qobject_cast<CustomPresetViewController*>(sheet.presetViewController()), nullptr);
    EXPECT_TRUE(delegate.applied.empty());
    EXPECT_EQ(delegate.cancels, 0);

    // Tab from the chosen tile enters its editor: the name first.
    press(Qt::Key_Tab);
    EXPECT_EQ(describe(sheet.focusWidget()), describe(sheet.presetViewController()->nameTextField()));
}

TEST_F(SheetKeyboard, EachOpeningStartsAtTheFirstControl) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Studio");
    preset->setDestination("custom");
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        openActive(preset);
        const std::vector<QWidget*> shown = tabStopsAsShown(sheet);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(describe(sheet.focusWidget()), describe(shown.front()));
        // The editing ends with the focus on Apply, as a keyboard user leaves it.
        sheet.applyButton()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(sheet.focusWidget(), sheet.applyButton());
        sheet.reject();
    }
}

TEST_F(SheetKeyboard, TheFocusedTileIsDrawnWithAFrame) {
    openActive(nullptr);
    for (const char* identifier : {"youtube", "custom"}) {
        SCOPED_TRACE(identifier);
        auto* tile = sheet.destinationButton(identifier);
        sheet.cancelButton()->setFocus(Qt::TabFocusReason);
        const QImage plain = tile->grab().toImage();
        tile->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(tile->hasFocus());
        const QImage focused = tile->grab().toImage();
        EXPECT_NE(plain, focused);
        // Chosen, the tile is filled: the frame still shows on the fill.
        QTest::keyClick(tile, Qt::Key_Space);
        ASSERT_TRUE(tile->isSelected());
        const QImage chosenFocused = tile->grab().toImage();
        sheet.cancelButton()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(tile->grab().toImage(), chosenFocused);
    }
}

// On any screen, a small one included (the suite also runs on one): the sheet is inside the
// screen's free area, Apply and Cancel are in it, and each field that Tab reaches is scrolled
// into view.
TEST_F(SheetKeyboard, FitsTheScreenWithApplyAndCancelInReach) {
    auto preset = presetWithUrl("rtmp://h:1935/live");
    preset->setName("Tall");
    preset->setDestination("custom");
    preset->setAuthLogin("me");
    openActive(preset);
    QCoreApplication::processEvents();
    const QRect area = sheet.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(sheet.frameGeometry())) << windowFrameText(sheet.frameGeometry()).toStdString()
                                                      << " on " << windowFrameText(area).toStdString();
    for (QPushButton* button : {sheet.cancelButton(), sheet.applyButton()}) {
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(onScreen)) << describe(button).toStdString();
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << describe(button).toStdString();
    }
    const std::vector<QWidget*> stops = tabStopsAsShown(sheet);
    stops.front()->setFocus(Qt::TabFocusReason);
    for (size_t i = 1; i < stops.size(); ++i) {
        press(Qt::Key_Tab);
        QWidget* focused = sheet.focusWidget();
        EXPECT_TRUE(focused->visibleRegion().contains(focused->rect().center()))
            << describe(focused).toStdString();
    }
    QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
    EXPECT_TRUE(alerts.presenter->alerts.empty()) << alerts.presenter->messages().join("|").toStdString();
    EXPECT_EQ(delegate.applied.size(), 1u);
}

} // namespace
