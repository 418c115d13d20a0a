// Runs the presets-manager suites inside a QApplication on the offscreen platform, in the
// en_US locale whose grouping separator the bitrate label shows, with the machine-wide
// support folder redirected to a temporary folder for the whole process.
#include "PresetsTestSupport.h"

#include "Folders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {
std::string gSupportDir;
}

std::string testPresetsFolder() {
    return qrv::folders::join(qrv::folders::join(gSupportDir, "Quorvel"), "Streaming Presets");
}

void clearTestPresetsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(testPresetsFolder(), ignored);
}

std::string readTestPresetFile(const std::string& fileName) {
    QFile file(QString::fromStdString(qrv::folders::join(testPresetsFolder(), fileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

bool testPresetFileExists(const std::string& fileName) {
    return std::filesystem::exists(qrv::folders::join(testPresetsFolder(), fileName));
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/sendaro-presets-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        return 2;
    }
    gSupportDir = dir;
    setenv("QRV_SYSTEM_SUPPORT_DIR", dir, 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(gSupportDir, ignored);
    return status;
}
