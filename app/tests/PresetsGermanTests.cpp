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

// The number of the <integer> element after <key>key</key> in a preset file.
std::optional<long long> integerAfterKey(const std::string& xml, const std::string& key) {
    const std::string keyTag = "<key>" + key + "</key>";
    const size_t at = xml.find(keyTag);
    const size_t open = at == std::string::npos ? at : xml.find("<integer>", at);
    const size_t close = open == std::string::npos ? open : xml.find("</integer>", open);
    if (close == std::string::npos) {
        return std::nullopt;
    }
    long long value = 0;
    const char* last = xml.data() + close;
    const auto [end, ec] = std::from_chars(xml.data() + open + 9, last, value);
    return ec == std::errc{} && end == last ? std::optional(value) : std::nullopt;
}

// presetFile() with another picture size.
std::string presetFileOfSize(const std::string& width, const std::string& height) {
    std::string text = presetFile("1.5", "25");
    text.replace(text.find("<integer>1280</integer>"), 23, "<integer>" + width + "</integer>");
    text.replace(text.find("<integer>720</integer>"), 22, "<integer>" + height + "</integer>");
    return text;
}

// Picks the item of that title as a click on it does.
void choose(QComboBox* popUp, const QString& title) {
    const int index = popUp->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

bool isMarked(QWidget* field) {
    return field->property("fieldInvalid").toBool();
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

    // Picks "Custom" in the resolution pop-up from the keyboard, as its first letter.
    void chooseCustomSize(PresetViewController* editor) {
        QComboBox* sizes = editor->resolutionPopUpButton();
        sizes->setFocus();
        QTest::keyClick(sizes, Qt::Key_C);
        ASSERT_EQ(sizes->currentText(), "Custom");
        ASSERT_TRUE(editor->widthTextField()->isEnabled());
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

// Custom sizes typed by a user who works in German. A width or height is taken only as a whole
// number of pixels from 0 (the source's) to 16384: anything else is marked as it is typed, and
// Apply says what is wrong and changes nothing until it is fixed. What is taken is written, and
// read back, as typed.
TEST_F(PresetsInGerman, TypedCustomSizesAreBoundedAndApplyWaitsForValidOnes) {
    writePresetFile("Sized", presetFile("1.5", "25"));
    ASSERT_EQ(reload(), std::nullopt);
    const std::string before = readTestPresetFile("Sized.plist");
    struct Row {
        QString width, height;
        bool widthTaken, heightTaken;
    };
    const Row refused[] = {
        {"99999999999", "4294967297", false, false}, // these came back as "Same as source"
        {"1.920", "1080", false, true},              // the German thousands separator
        {"1920", "1,080", true, false},
        {"16385", "720", false, true},
        {"-1", "720", false, true},
        {"1 920", "720", false, true},
        {"", "720", false, true},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE((row.width + " x " + row.height).toStdString());
        alerts->alerts.clear();
        auto* sheet = edit("Sized");
        ASSERT_NE(sheet, nullptr);
        auto* editor = sheet->presetViewController();
        chooseCustomSize(editor);
        retype(editor->widthTextField(), row.width);
        retype(editor->heightTextField(), row.height);
        EXPECT_EQ(isMarked(editor->widthTextField()), !row.widthTaken);
        EXPECT_EQ(isMarked(editor->heightTextField()), !row.heightTaken);
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(finishKeyringSteps());
        EXPECT_TRUE(sheet->isVisible());
        ASSERT_EQ(alerts->alerts.size(), 1u);
        EXPECT_TRUE(alerts->alerts[0].informative.contains("16384"))
            << alerts->alerts[0].informative.toStdString();
        EXPECT_EQ(readTestPresetFile("Sized.plist"), before);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    }

    struct Taken {
        QString width, height;
        long long storedWidth, storedHeight;
        QString shownAgain;
    };
    const Taken taken[] = {{"1920", "1080", 1920, 1080, "1920 x 1080"},
                           {"16384", "0", 16384, 0, "Custom"},
                           {"0720", "405", 720, 405, "Custom"}};
    for (const Taken& row : taken) {
        SCOPED_TRACE((row.width + " x " + row.height).toStdString());
        alerts->alerts.clear();
        auto* sheet = edit("Sized");
        ASSERT_NE(sheet, nullptr);
        auto* editor = sheet->presetViewController();
        chooseCustomSize(editor);
        // A wrong size fixed before Apply is taken.
        retype(editor->widthTextField(), "1.920");
        EXPECT_TRUE(isMarked(editor->widthTextField()));
        retype(editor->widthTextField(), row.width);
        retype(editor->heightTextField(), row.height);
        EXPECT_FALSE(isMarked(editor->widthTextField()));
        EXPECT_FALSE(isMarked(editor->heightTextField()));
        apply(sheet);
        EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
        std::string saved = readTestPresetFile("Sized.plist");
        EXPECT_EQ(integerAfterKey(saved, "width"), row.storedWidth) << saved;
        EXPECT_EQ(integerAfterKey(saved, "height"), row.storedHeight) << saved;

        // Opened again, it shows what was typed, and an Apply without a change keeps it.
        sheet = edit("Sized");
        ASSERT_NE(sheet, nullptr);
        editor = sheet->presetViewController();
        EXPECT_EQ(editor->resolutionPopUpButton()->currentText(), row.shownAgain);
        EXPECT_EQ(editor->widthTextField()->text(), QString::number(row.storedWidth));
        EXPECT_EQ(editor->heightTextField()->text(), QString::number(row.storedHeight));
        apply(sheet);
        saved = readTestPresetFile("Sized.plist");
        EXPECT_EQ(integerAfterKey(saved, "width"), row.storedWidth) << saved;
        EXPECT_EQ(integerAfterKey(saved, "height"), row.storedHeight) << saved;
    }
}

// A size in the file that the editor would not take when typed (written by hand, or by another
// program) is shown as it is and kept by an Apply that did not touch it.
TEST_F(PresetsInGerman, AStoredSizeBeyondTheTypedBoundsIsKeptByAnApplyThatLeavesItAlone) {
    writePresetFile("Wide", presetFileOfSize("20000", "720"));
    ASSERT_EQ(reload(), std::nullopt);
    auto* sheet = edit("Wide");
    ASSERT_NE(sheet, nullptr);
    auto* editor = sheet->presetViewController();
    EXPECT_EQ(editor->resolutionPopUpButton()->currentText(), "Custom");
    EXPECT_EQ(editor->widthTextField()->text(), "20000");
    EXPECT_FALSE(isMarked(editor->widthTextField()));
    choose(editor->frameratePopUpButton(), "29.97");
    apply(sheet);
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    const std::string saved = readTestPresetFile("Wide.plist");
    EXPECT_EQ(integerAfterKey(saved, "width"), 20000) << saved;
    EXPECT_EQ(integerAfterKey(saved, "height"), 720) << saved;
    EXPECT_EQ(realAfterKey(saved, "framerate"), 29.97) << saved;

    // Touched, the same width is refused like any other typed beyond the bounds.
    sheet = edit("Wide");
    ASSERT_NE(sheet, nullptr);
    editor = sheet->presetViewController();
    retype(editor->heightTextField(), "1080");
    EXPECT_TRUE(isMarked(editor->widthTextField()));
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts->alerts.size(), 1u);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(readTestPresetFile("Wide.plist"), saved);
}

} // namespace
