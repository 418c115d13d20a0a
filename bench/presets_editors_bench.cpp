// Figures of the presets manager, each beside its reference in one run:
//   1. a folder of 1,000 presets: the library's listing (the floor) against the model's reload,
//      and the keyring connections the reload opens (there must be none);
//   2. opening the editor sheet on a custom preset, and each tile switch (median of 5);
//   3. a 2,000-character URL typed key by key into the host field, and the host pattern over
//      10,000 characters of "a-".
// Keyring calls are counted on a stand-in session bus: a Unix socket that counts and closes
// every connection, so a call fails at once instead of waiting.
#include "BenchTiming.h"
#include "CountingBus.h"
#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "PresetsArrayController.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "Uuid.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

namespace {

using bench::busConnections;
using bench::median;
using bench::millisecondsOf;
using bench::startCountingBus;

void writePresetFolder(const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::ofstream file(folder + "/Preset " + std::to_string(i) + ".plist");
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\"><dict>"
                "<key>version</key><real>1.5</real>"
                "<key>uniqueID</key><string>"
             << qrv::makeUUID()
             << "</string><key>destination</key><string>custom</string>"
                "<key>url</key><string>rtmp://127.0.0.1:1935/live</string>"
                "<key>transportProtocol</key><string>tcp</string>"
                "<key>useBackupServer</key><false/>"
                "<key>videoCodecName</key><string>H.264</string>"
                "<key>videoBitrate</key><integer>0</integer>"
                "<key>framerate</key><real>30</real>"
                "<key>width</key><integer>1280</integer><key>height</key><integer>720</integer>"
                "<key>encoderProfile</key><string>H264_Main_AutoLevel</string>"
                "<key>videoQuality</key><integer>2</integer>"
                "<key>audioCodecName</key><string>AAC</string>"
                "<key>samplerate</key><integer>48000</integer>"
                "<key>audioBitrate</key><integer>128</integer>"
                "<key>numberOfChannels</key><integer>2</integer>"
                "</dict></plist>\n";
    }
}

void folderListing() {
    writePresetFolder(QRVStreamingPreset::locationPath(), 1000);
    PresetsArrayController model;
    std::vector<double> floor, reload;
    for (int run = 0; run < 7; ++run) {
        floor.push_back(millisecondsOf([] {
            const auto presets = QRVStreamingPresetController::sharedController()->presets();
            if (presets.size() != 1000) {
                std::cerr << "listed " << presets.size() << " presets\n";
                std::exit(1);
            }
        }));
        reload.push_back(millisecondsOf([&] { model.reloadPresets(); }));
    }
    const double f = median(floor);
    const double r = median(reload);
    std::printf(
        "1,000 presets: library listing %.1f ms (floor), model reload %.1f ms (%+.1f%%; limit +20%%), "
        "keyring connections during the reloads: %d\n",
        f, r, (r / f - 1.0) * 100.0, busConnections());
}

void sheetTimes() {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName("Bench");
    preset->setDestination("custom");
    preset->setUrl(qrv::Url::parse("rtmp://127.0.0.1:1935/live"));
    preset->setStreamKey("key");
    std::vector<double> opens, switches;
    for (int run = 0; run < 5; ++run) {
        EditPresetViewController sheet;
        opens.push_back(millisecondsOf([&] {
            sheet.setPreset(preset);
            sheet.show();
            QApplication::processEvents();
        }));
        for (const QString id : {"youtube", "facebook", "twitch", "srt", "wowza", "custom"}) {
            switches.push_back(millisecondsOf([&] {
                QTest::mouseClick(sheet.destinationButton(id), Qt::LeftButton);
                QApplication::processEvents();
            }));
        }
    }
    std::printf("sheet on a custom preset: open %.1f ms, tile switch %.1f ms (medians of 5; limit 100 ms)\n",
                median(opens), median(switches));
}

void typing() {
    auto preset = std::make_shared<QRVStreamingPreset>();
    CustomPresetViewController editor;
    editor.setPreset(preset);
    editor.loadViewIfNeeded();
    editor.setDefaultValues();
    editor.show();
    const QString prefix = "rtmp://host.example.com:1935/live/";
    const QString url = prefix + QString(2000 - prefix.size(), QChar('k'));
    std::vector<double> typed;
    for (int run = 0; run < 3; ++run) {
        editor.hostTextField()->clear();
        typed.push_back(millisecondsOf([&] { QTest::keyClicks(editor.hostTextField(), url); }));
    }
    QLineEdit plain;
    plain.show();
    std::vector<double> plainTyped;
    for (int run = 0; run < 3; ++run) {
        plain.clear();
        plainTyped.push_back(millisecondsOf([&] { QTest::keyClicks(&plain, url); }));
    }
    const QString hostText = QString("a-").repeated(5000);
    std::vector<double> pattern;
    for (int run = 0; run < 9; ++run) {
        pattern.push_back(millisecondsOf([&] { fieldMatchesPattern(hostText, hostFieldPattern); }));
    }
    std::printf("2,000-character URL typed key by key: %.0f ms (plain line edit: %.0f ms; median of 3; limit "
                "1,000 ms); host pattern on 10,000 characters: %.2f ms (median of 9; limit 5 ms)\n",
                median(typed), median(plainTyped), median(pattern));
}

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/sendaro-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) {
        return 2;
    }
    setenv("QRV_SYSTEM_SUPPORT_DIR", folder, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", startCountingBus(folder).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    folderListing();
    sheetTimes();
    typing();
    // The editors read secrets of unsaved presets; their calls show the counter at work.
    std::printf("keyring connections during the sheet and typing runs: %d\n", busConnections());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
