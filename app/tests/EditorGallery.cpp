// Renders the preset editor sheet in its states for a person to look at: each destination's
// editor, the tile looks, red field marks and the three connection-test results.
//
// A preset file cut short and a key the keyring did not give show the sheet's note.
//
//   editor_gallery OUTPUT_FOLDER
//
// The connection tests go to the RTMP server named by QRV_TEST_RTMP_PORT (with-stream-servers),
// to a closed loopback port and to a host that does not resolve.
#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "KeychainBackend.h"
#include "QRVAlertUtilities.h"
#include "QRVDestinationButtonControl.h"
#include "QRVKeychainQuery.h"
#include "QRVStreamingPreset.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

QString gOutput;
int gFailures = 0;

void shoot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QString path = gOutput + "/" + name + ".png";
    if (!widget->grab().save(path)) {
        std::cerr << "could not write " << path.toStdString() << "\n";
        ++gFailures;
        return;
    }
    std::cout << path.toStdString() << "\n";
}

void click(EditPresetViewController& sheet, const QString& identifier) {
    QTest::mouseClick(sheet.destinationButton(identifier), Qt::LeftButton);
}

std::shared_ptr<QRVStreamingPreset> customPreset(const std::string& url, const std::string& key) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName("Gallery " + key);
    preset->setDestination("custom");
    preset->setUrl(qrv::Url::parse(url));
    preset->setStreamKey(key);
    preset->setVideoWidth(1280);
    preset->setVideoHeight(720);
    preset->setVideoFramerate(30);
    preset->setVideoQualityIndex(2);
    preset->setVideoCodecName("H.264");
    preset->setVideoEncoderProfileName("H264_Main_AutoLevel");
    return preset;
}

// Runs the editor's connection test and waits for its answer (the spinner hides).
void runTest(EditPresetViewController& sheet) {
    auto* button = sheet.containerView()->findChild<QPushButton*>("testConnectionButton");
    auto* spinner = sheet.containerView()->findChild<QProgressBar*>("connectionProgressIndicator");
    QTest::mouseClick(button, Qt::LeftButton);
    QElapsedTimer timer;
    timer.start();
    while (!spinner->isHidden() && timer.elapsed() < 20000) {
        QTest::qWait(20);
    }
}

void testedSheet(const std::string& url, const std::string& key, const QString& name) {
    EditPresetViewController sheet;
    sheet.setPreset(customPreset(url, key));
    sheet.show();
    runTest(sheet);
    const auto* label = sheet.containerView()->findChild<QLabel*>("statusConnectionLabel");
    std::cout << name.toStdString() << ": " << label->text().toStdString() << "\n";
    shoot(&sheet, name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: editor_gallery OUTPUT_FOLDER\n";
        return 2;
    }
    char pattern[] = "/tmp/sendaro-gallery-XXXXXX";
    const char* support = mkdtemp(pattern);
    if (!support) {
        return 2;
    }
    setenv("QRV_SYSTEM_SUPPORT_DIR", support, 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    gOutput = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(gOutput);
    const QStringList disabled{"Twitch"};
    QRVDestinationButtonControl::setDisabledDestinations(&disabled);

    {
        EditPresetViewController sheet;
        sheet.setPreset(nullptr);
        sheet.show();
        shoot(&sheet, "sheet-empty");
        for (const QString id : {"youtube", "facebook", "twitch", "srt", "wowza"}) {
            click(sheet, id);
            shoot(&sheet, "sheet-" + id);
        }
        // Hover look of a tile that is not selected.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(sheet.destinationButton("srt"), &enter);
        shoot(&sheet, "tiles-hover-srt");
    }
    {
        EditPresetViewController sheet;
        sheet.setPreset(nullptr);
        sheet.show();
        click(sheet, "custom");
        auto* editor = qobject_cast<CustomPresetViewController*>(sheet.presetViewController());
        QTest::keyClicks(editor->portTextField(), "x");
        QTest::keyClicks(editor->applicationTextField(), "live app");
        QTest::keyClicks(editor->streamKeyTextField(), "key.1");
        shoot(&sheet, "sheet-custom-red-marks");
    }

    {
        // A preset file cut short: the sheet says that it shows default values.
        const std::string folder = QRVStreamingPreset::locationPath();
        QDir().mkpath(QString::fromStdString(folder));
        QFile cut(QString::fromStdString(folder + "/Cut short.plist"));
        if (cut.open(QIODevice::WriteOnly)) {
            cut.write(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>ver");
        }
        cut.close();
        EditPresetViewController sheet;
        sheet.setPreset(QRVStreamingPreset::initWithContentOfFile(folder + "/Cut short.plist"));
        sheet.show();
        shoot(&sheet, "sheet-damaged-file");
    }
    {
        // A preset whose stored key the keyring did not give when it was opened.
        auto stored = customPreset("rtmp://127.0.0.1:1935/live", "unread");
        stored->setAuthLogin("me");
        stored->saveFile();
        auto listed = QRVStreamingPreset::initWithContentOfFile(QRVStreamingPreset::locationPath() + "/" +
                                                                stored->fileName());
        qrv::Error error;
        error.domain = QRVStreamingPresetErrorKeyChainDomain;
        error.code = qrv::keychain::StatusNotAvailable;
        error.description = "The keyring did not answer within 5 seconds.";
        EditPresetViewController sheet;
        sheet.setPreset(listed, error);
        sheet.show();
        shoot(&sheet, "sheet-custom-key-not-read");
        listed->deleteFile();
    }

    const char* rtmpPort = std::getenv("QRV_TEST_RTMP_PORT");
    if (rtmpPort) {
        testedSheet(std::string("rtmp://127.0.0.1:") + rtmpPort + "/live", "gallery", "sheet-custom-tested");
    } else {
        std::cerr << "QRV_TEST_RTMP_PORT is not set: no sheet-custom-tested.png\n";
        ++gFailures;
    }
    {
        QTcpServer closed; // a port known free, closed again before the test
        closed.listen(QHostAddress::LocalHost, 0);
        const int port = closed.serverPort();
        closed.close();
        testedSheet("rtmp://127.0.0.1:" + std::to_string(port) + "/live", "gallery", "sheet-custom-refused");
    }
    testedSheet("rtmp://nohost.invalid/live", "gallery", "sheet-custom-unreachable");

    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
    return gFailures == 0 ? 0 : 1;
}
