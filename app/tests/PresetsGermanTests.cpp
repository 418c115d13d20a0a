// The presets list and the editor of a user who works in German, whose decimal separator is a
// comma. Runs inside tests/support/with-german-locale and tests/support/with-keyring; the
// QApplication of PresetsTestMain has set the process's C locale to the user's, as it does in
// the program, and QLocale follows the user's language here too.
#include "EditPresetViewController.h"
#include "KeyringStepsTestSupport.h"
#include "PresetImportExport.h"
#include "PresetViewController.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVStreamingPreset.h"

#include <QComboBox>
#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

// A preset file as an earlier run of the program wrote it, version and frame rate as text.
std::string presetFile(const std::string& version, const std::string& framerate) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>version</key>\n\t<real>" +
           version +
           "</real>\n"
           "\t<key>uniqueID</key>\n\t<string>" +
           QRVStreamingPreset().uniqueID() +
           "</string>\n"
           "\t<key>destination</key>\n\t<string>custom</string>\n"
           "\t<key>url</key>\n\t<string>rtmp://127.0.0.1:1935/live</string>\n"
           "\t<key>transportProtocol</key>\n\t<string>tcp</string>\n"
           "\t<key>useBackupServer</key>\n\t<false/>\n"
           "\t<key>videoCodecName</key>\n\t<string>H.264</string>\n"
           "\t<key>videoBitrate</key>\n\t<integer>4500</integer>\n"
           "\t<key>framerate</key>\n\t<real>" +
           framerate +
           "</real>\n"
           "\t<key>width</key>\n\t<integer>1280</integer>\n"
           "\t<key>height</key>\n\t<integer>720</integer>\n"
           "\t<key>encoderProfile</key>\n\t<string>H264_Main_AutoLevel</string>\n"
           "\t<key>videoQuality</key>\n\t<integer>2</integer>\n"
           "\t<key>audioCodecName</key>\n\t<string>AAC</string>\n"
           "\t<key>samplerate</key>\n\t<integer>48000</integer>\n"
           "\t<key>audioBitrate</key>\n\t<integer>128</integer>\n"
           "\t<key>numberOfChannels</key>\n\t<integer>2</integer>\n"
           "</dict>\n</plist>\n";
}

std::string presetPath(const std::string& name) {
    return testPresetsFolder() + "/" + name + ".plist";
}

void writePresetFile(const std::string& name, const std::string& text) {
    QDir().mkpath(QString::fromStdString(testPresetsFolder()));
    QFile file(QString::fromStdString(presetPath(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text.data(), qint64(text.size())), qint64(text.size()));
}

// The number of the <real> element after <key>key</key> in a preset file, read in the C form
// without the C library.
std::optional<double> realAfterKey(const std::string& xml, const std::string& key) {
    const std::string keyTag = "<key>" + key + "</key>";
    const size_t at = xml.find(keyTag);
    const size_t open = at == std::string::npos ? at : xml.find("<real>", at);
    const size_t close = open == std::string::npos ? open : xml.find("</real>", open);
    if (close == std::string::npos) {
        return std::nullopt;
    }
    double value = 0;
    const char* last = xml.data() + close;
    const auto [end, ec] = std::from_chars(xml.data() + open + 6, last, value);
    return ec == std::errc{} && end == last ? std::optional(value) : std::nullopt;
}

timespec modificationTime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

bool sameTime(timespec a, timespec b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Puts the file's modification time an hour back, so that a rewrite cannot keep it by chance.
void ageFile(const std::string& path) {
    const timespec now = modificationTime(path);
    const timespec times[2] = {now, {now.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Captures what the code under test writes to standard output.
struct StdoutCapture {
    std::ostringstream text;
    std::streambuf* previous = std::cout.rdbuf(text.rdbuf());
    ~StdoutCapture() { std::cout.rdbuf(previous); }
};

class PresetsInGerman : public ::testing::Test {
protected:
    void SetUp() override {
        // What the user reads follows their language; the C library's numbers did too, until
        // someone set them back.
        QLocale::setDefault(QLocale::system());
        ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(",")) << "run inside with-german-locale";
        ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
        ASSERT_EQ(std::strtod("29,97", nullptr), 29.97);
        clearTestPresetsFolder();
        transfer.setFilePanel(panel);
        transfer.setKeychainReauth(reauth);
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        view->resize(420, 600);
        view->show();
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    PresetsArrayController& model() { return *view->presetsArrayController(); }
    // Lists the folder again; an older file is re-saved once the keyring is ready.
    std::optional<qrv::Error> reload() {
        auto error = model().reloadPresets();
        EXPECT_TRUE(finishKeyringSteps());
        return error;
    }

    // Opens the listed preset of that name in the editor sheet.
    EditPresetViewController* edit(const std::string& name) {
        for (const auto& preset : model().arrangedObjects()) {
            if (preset->name() == name) {
                view->editPreset(preset);
                EXPECT_TRUE(finishKeyringSteps());
            }
        }
        auto* sheet = view->editPresetViewController();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }
    void apply(EditPresetViewController* sheet) {
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        EXPECT_TRUE(finishKeyringSteps());
        EXPECT_FALSE(sheet->isVisible()) << alerts->messages().join("|").toStdString();
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedReauth> reauth = std::make_shared<ScriptedReauth>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
};

TEST_F(PresetsInGerman, ReloadLeavesCurrentFilesAsTheyAreAndUpdatesOnlyAnOlderOne) {
    writePresetFile("NTSC", presetFile("1.5", "29.97"));
    writePresetFile("NTSC 60", presetFile("1.5", "59.94"));
    writePresetFile("Old", presetFile("1.2", "29.97"));
    for (const char* name : {"NTSC", "NTSC 60", "Old"}) {
        ageFile(presetPath(name));
    }
    const std::string ntsc = readTestPresetFile("NTSC.plist");
    const std::string ntscHigh = readTestPresetFile("NTSC 60.plist");
    const timespec ntscTime = modificationTime(presetPath("NTSC"));
    const timespec ntscHighTime = modificationTime(presetPath("NTSC 60"));
    const timespec oldTime = modificationTime(presetPath("Old"));

    {
        StdoutCapture capture;
        ASSERT_EQ(reload(), std::nullopt);
        EXPECT_EQ(capture.text.str(), "Preset: Old was updated\n");
    }
    EXPECT_EQ(readTestPresetFile("NTSC.plist"), ntsc);
    EXPECT_EQ(readTestPresetFile("NTSC 60.plist"), ntscHigh);
    EXPECT_TRUE(sameTime(modificationTime(presetPath("NTSC")), ntscTime));
    EXPECT_TRUE(sameTime(modificationTime(presetPath("NTSC 60")), ntscHighTime));

    // The older file was saved once more, as the current version, with its frame rate.
    const std::string old = readTestPresetFile("Old.plist");
    EXPECT_FALSE(sameTime(modificationTime(presetPath("Old")), oldTime));
    EXPECT_NE(old.find("<key>version</key>\n\t<real>1.5</real>"), std::string::npos) << old;
    EXPECT_EQ(realAfterKey(old, "framerate"), 29.97) << old;

    {
        StdoutCapture capture;
        ASSERT_EQ(reload(), std::nullopt);
        EXPECT_EQ(capture.text.str(), "");
    }
    ASSERT_EQ(model().arrangedObjects().size(), 3u);
    EXPECT_EQ(model().arrangedObjects()[0]->videoFramerate(), 29.97);
    EXPECT_EQ(model().arrangedObjects()[1]->videoFramerate(), 59.94);
    EXPECT_EQ(model().arrangedObjects()[2]->videoFramerate(), 29.97);
}

TEST_F(PresetsInGerman, ApplyWithoutAChangeKeepsTheFrameRate) {
    writePresetFile("NTSC", presetFile("1.5", "29.97"));
    ASSERT_EQ(reload(), std::nullopt);
    auto* sheet = edit("NTSC");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->presetViewController()->frameratePopUpButton()->currentText(), "29.97");
    {
        StdoutCapture capture;
        apply(sheet);
        EXPECT_EQ(capture.text.str(), "");
    }
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    const std::string saved = readTestPresetFile("NTSC.plist");
    EXPECT_EQ(realAfterKey(saved, "framerate"), 29.97) << saved;
    EXPECT_NE(saved.find("<key>version</key>\n\t<real>1.5</real>"), std::string::npos) << saved;
    ASSERT_EQ(model().arrangedObjects().size(), 1u);
    EXPECT_EQ(model().arrangedObjects()[0]->videoFramerate(), 29.97);
}

TEST_F(PresetsInGerman, AFrameRatePickedInTheEditorIsSavedExactly) {
    struct Case {
        QString title;
        double rate;
    };
    for (const auto& c : {Case{"29.97", 29.97}, Case{"59.94", 59.94}, Case{"25", 25.0}}) {
        SCOPED_TRACE(c.title.toStdString());
        writePresetFile("Picked", presetFile("1.5", "30"));
        ASSERT_EQ(reload(), std::nullopt);
        auto* sheet = edit("Picked");
        ASSERT_NE(sheet, nullptr);
        QComboBox* rates = sheet->presetViewController()->frameratePopUpButton();
        const int index = rates->findText(c.title);
        ASSERT_GE(index, 0);
        rates->setCurrentIndex(index);
        emit rates->activated(index);
        apply(sheet);
        EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
        const std::string saved = readTestPresetFile("Picked.plist");
        EXPECT_EQ(realAfterKey(saved, "framerate"), c.rate) << saved;

        // Opened again, the editor shows what was picked.
        sheet = edit("Picked");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->presetViewController()->frameratePopUpButton()->currentText(), c.title);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    }
}

} // namespace
