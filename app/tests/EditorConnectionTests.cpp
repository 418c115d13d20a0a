// The editors' connection test against real servers: nginx-rtmp (QRV_TEST_RTMP_PORT), an SRT
// listener when QRV_TEST_SRT_PORT is set, a closed loopback port and a name that never resolves.
#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "PresetsTestSupport.h"
#include "QRVStreamingPreset.h"
#include "SRTPresetViewController.h"
#include "support/Loopback.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

std::string rtmpPort() {
    const char* port = std::getenv("QRV_TEST_RTMP_PORT");
    return port ? port : "";
}

int closedPort() {
    return qrvtest::closedLoopbackPort();
}

PresetPtr customPreset(const std::string& url, std::optional<std::string> key) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName("Connection");
    preset->setDestination("custom");
    preset->setUrl(qrv::Url::parse(url));
    preset->setStreamKey(std::move(key));
    preset->setVideoCodecName("H.264");
    preset->setVideoEncoderProfileName("H264_Main_AutoLevel");
    preset->setAudioCodecName("AAC");
    return preset;
}

struct Display {
    QLabel* label;
    QLabel* ball;
    QProgressBar* spinner;
    QPushButton* button;
};

Display displayOf(QWidget* editor) {
    return {editor->findChild<QLabel*>("statusConnectionLabel"),
            editor->findChild<QLabel*>("statusConnectionBall"),
            editor->findChild<QProgressBar*>("connectionProgressIndicator"),
            editor->findChild<QPushButton*>("testConnectionButton")};
}

// Presses the test button and waits for the answer to be shown.
bool testAndWait(QWidget* editor, int timeoutMs = 30000) {
    const Display display = displayOf(editor);
    QTest::mouseClick(display.button, Qt::LeftButton);
    // The test starts once the keyring is ready (the test reads the stream key).
    EXPECT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(display.spinner->isHidden());
    EXPECT_TRUE(display.label->isHidden());
    QElapsedTimer timer;
    timer.start();
    while (!display.spinner->isHidden() && timer.elapsed() < timeoutMs) {
        QTest::qWait(10);
    }
    return display.spinner->isHidden();
}

class EditorConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(rtmpPort().empty()) << "run inside tests/support/with-rtmp-server.sh";
    }
};

TEST_F(EditorConnectionTest, CustomEditorShowsEachState) {
    struct Row {
        std::string name, url;
        std::optional<std::string> key;
        QString text, image;
    };
    const std::string server = "rtmp://127.0.0.1:" + rtmpPort();
    const Row rows[] = {
        {"published", server + "/live", "editor-test", "Connection test successfull", "NSStatusAvailable"},
        {"refused", "rtmp://127.0.0.1:" + std::to_string(closedPort()) + "/live", "k",
         "Server reached but could not connect", "NSStatusPartiallyAvailable"},
        {"unresolved", "rtmp://nohost.invalid/live", "k", "Could not reach server", "NSStatusUnavailable"},
        {"no key", server + "/live", std::nullopt, "Could not reach server", "NSStatusUnavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto preset = customPreset(row.url, row.key);
        CustomPresetViewController editor;
        editor.setPreset(preset);
        editor.loadViewIfNeeded();
        editor.show();
        ASSERT_TRUE(testAndWait(&editor));
        const Display display = displayOf(&editor);
        EXPECT_EQ(display.label->text(), row.text);
        EXPECT_FALSE(display.label->isHidden());
        EXPECT_EQ(display.ball->property("statusImageName").toString(), row.image);
        EXPECT_FALSE(display.ball->isHidden());
        EXPECT_FALSE(display.ball->pixmap().isNull());
        EXPECT_EQ(editor.statusConnectionLabelString(), row.text);
    }
}

TEST_F(EditorConnectionTest, PresetWithoutURLAnswersAtOnce) {
    auto preset = customPreset("rtmp://unused/live", "k");
    preset->setUrl(std::nullopt);
    CustomPresetViewController editor;
    editor.setPreset(preset);
    editor.loadViewIfNeeded();
    editor.show();
    ASSERT_TRUE(testAndWait(&editor, 1000));
    EXPECT_EQ(displayOf(&editor).label->text(), "Could not reach server");
}

TEST_F(EditorConnectionTest, SRTEditorReachesItsListener) {
    const char* port = std::getenv("QRV_TEST_SRT_PORT");
    if (!port) {
        GTEST_SKIP() << "no SRT listener (QRV_TEST_SRT_PORT)";
    }
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName("SRT");
    SRTPresetViewController editor;
    editor.setPreset(preset);
    editor.loadViewIfNeeded();
    editor.setDefaultValues();
    editor.show();
    QTest::keyClicks(editor.urlTextField(), QString("srt://127.0.0.1:%1").arg(port));
    ASSERT_TRUE(editor.hasValidFields());
    ASSERT_TRUE(testAndWait(&editor));
    EXPECT_EQ(displayOf(&editor).label->text(), "Connection test successfull");
}

// A server that accepts and then says nothing keeps the test waiting; the sheet stays usable,
// another tile replaces the editor, and the late answer never reaches the new one.
TEST_F(EditorConnectionTest, TileSwitchDuringATestDropsTheAnswer) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ScopedAlertRecorder alerts;
    EditPresetViewController sheet;
    sheet.setPreset(customPreset("rtmp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live", "k"));
    sheet.open();
    auto* first = sheet.presetViewController();
    const Display display = displayOf(first);
    QTest::mouseClick(display.button, Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(silent.waitForNewConnection(10000));
    EXPECT_FALSE(display.spinner->isHidden());

    // Still usable while the test waits.
    auto* key = first->findChild<QLineEdit*>("streamKeyTextField");
    retype(key, "typed-while-testing");
    EXPECT_EQ(sheet.editedPreset()->streamKey(), "typed-while-testing");

    QTest::mouseClick(sheet.destinationButton("srt"), Qt::LeftButton);
    auto* second = qobject_cast<SRTPresetViewController*>(sheet.presetViewController());
    ASSERT_NE(second, nullptr);
    // The server gives up on the connection: the engine answers, and the answer is dropped.
    delete silent.nextPendingConnection();
    silent.close();
    QTest::qWait(500);
    const Display now = displayOf(second);
    EXPECT_TRUE(now.spinner->isHidden());
    EXPECT_TRUE(now.label->isHidden());
    EXPECT_EQ(sheet.presetViewController(), second);
    EXPECT_EQ(second->statusConnectionLabelString(), "Could not reach server");
}

} // namespace
