// Preset files in a language whose decimal separator is a comma. Runs inside
// tests/support/with-german-locale and tests/support/with-keyring: the process takes the user's
// locale (de_DE.UTF-8) for the whole C library, as a program that follows the user's language
// does, and the files must still hold and give their numbers in the C form.
#include "CLocaleScope.h"
#include "Plist.h"
#include "PresetTestSupport.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using qrvtest::readText;
using qrvtest::writeText;

// A preset file as the program writes it, with the version and frame rate given as text.
std::string presetFile(const std::string& version, const std::string& framerate) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>version</key>\n\t<real>" +
           version +
           "</real>\n"
           "\t<key>uniqueID</key>\n\t<string>5D1C6A0E-0B7E-4D39-9E4B-2F1A77C0E001</string>\n"
           "\t<key>destination</key>\n\t<string>custom</string>\n"
           "\t<key>url</key>\n\t<string>rtmp://127.0.0.1:1935/live</string>\n"
           "\t<key>transportProtocol</key>\n\t<string>tcp</string>\n"
           "\t<key>useBackupServer</key>\n\t<false/>\n"
           "\t<key>videoCodecName</key>\n\t<string>H.264</string>\n"
           "\t<key>videoBitrate</key>\n\t<integer>4500</integer>\n"
           "\t<key>framerate</key>\n\t<real>" +
           framerate +
           "</real>\n"
           "\t<key>width</key>\n\t<integer>1920</integer>\n"
           "\t<key>height</key>\n\t<integer>1080</integer>\n"
           "\t<key>encoderProfile</key>\n\t<string>H264_Main_AutoLevel</string>\n"
           "\t<key>videoQuality</key>\n\t<integer>2</integer>\n"
           "\t<key>audioCodecName</key>\n\t<string>AAC</string>\n"
           "\t<key>samplerate</key>\n\t<integer>48000</integer>\n"
           "\t<key>audioBitrate</key>\n\t<integer>128</integer>\n"
           "\t<key>numberOfChannels</key>\n\t<integer>2</integer>\n"
           "</dict>\n</plist>\n";
}

// The number in the <real> element that follows <key>key</key>, read in the C form without the
// C library, or nullopt when there is none.
std::optional<double> realAfterKey(const std::string& xml, const std::string& key) {
    const std::string keyTag = "<key>" + key + "</key>";
    const size_t at = xml.find(keyTag);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const size_t open = xml.find("<real>", at + keyTag.size());
    const size_t close = xml.find("</real>", open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    const char* first = xml.data() + open + 6;
    const char* last = xml.data() + close;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

// Every <real> element's text of an XML property list.
std::vector<std::string> realTexts(const std::string& xml) {
    std::vector<std::string> texts;
    for (size_t at = xml.find("<real>"); at != std::string::npos; at = xml.find("<real>", at + 1)) {
        const size_t close = xml.find("</real>", at);
        texts.push_back(xml.substr(at + 6, close - at - 6));
    }
    return texts;
}

struct ModificationTime {
    timespec time{};
    bool operator==(const ModificationTime& o) const {
        return time.tv_sec == o.time.tv_sec && time.tv_nsec == o.time.tv_nsec;
    }
};

ModificationTime modificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("stat " + path);
    }
    return {st.st_mtim};
}

// Puts the file's modification time an hour back, so that a rewrite cannot keep it by chance.
void ageFile(const std::string& path) {
    ModificationTime now = modificationTime(path);
    const timespec times[2] = {now.time, {now.time.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The plist read of a list of numbers, written by the library.
std::optional<qrv::plist::Value> roundTrip(const std::vector<double>& numbers, std::string* xml) {
    qrv::plist::Array array;
    for (double n : numbers) {
        array.emplace_back(n);
    }
    *xml = qrv::plist::toXML(qrv::plist::Value(std::move(array)));
    return qrv::plist::read(*xml);
}

const std::vector<double> kNumbers = {29.97, 59.94, 1.5, 23.976, 0.1, -2.5, 1e-7, 6.02214076e23, 1e300};

class PresetNumbersInGerman : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The user's language for the whole C library, as QApplication sets it.
        const char* taken = std::setlocale(LC_ALL, "");
        userLocale_ = taken ? taken : "";
    }
    void SetUp() override {
        // Without the German locale in effect these tests would pass on any code.
        ASSERT_EQ(userLocale_, "de_DE.UTF-8") << "run inside tests/support/with-german-locale";
        ASSERT_EQ(std::strtod("29,97", nullptr), 29.97);
    }
    static std::string userLocale_;
};
std::string PresetNumbersInGerman::userLocale_;

TEST_F(PresetNumbersInGerman, TheCLibraryReadsAndPrintsNumbersInGerman) {
    // What libplist would see without the library's care: the C form is read up to its dot.
    EXPECT_EQ(std::strtod("29.97", nullptr), 29.0);
    char text[32];
    std::snprintf(text, sizeof text, "%g", 1.5);
    EXPECT_STREQ(text, "1,5");
}

TEST_F(PresetNumbersInGerman, PresetFilesGiveTheirVersionAndFrameRateExactly) {
    struct Case {
        const char* version;
        const char* framerate;
        double expectedVersion;
        double expectedFramerate;
    };
    const Case cases[] = {
        {"1.5", "29.97", 1.5, 29.97},
        {"1.5", "59.94", 1.5, 59.94},
        {"1.5", "23.976", 1.5, 23.976},
        {"1.2", "29.970000000000002", 1.2, 29.970000000000002},
        {"1.5", "29.969999999999999", 1.5, 29.97},
    };
    qrvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.framerate);
        const std::string path = dir / "Studio.plist";
        writeText(path, presetFile(c.version, c.framerate));
        auto preset = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->loadError(), std::nullopt);
        EXPECT_EQ(preset->version(), c.expectedVersion);
        EXPECT_EQ(preset->videoFramerate(), c.expectedFramerate);
        EXPECT_EQ(preset->videoWidth(), 1920u);
        EXPECT_EQ(preset->audioSamplerate(), 48000u);
    }
}

TEST_F(PresetNumbersInGerman, TheListingFindsCurrentFilesCurrentAndLeavesThemAlone) {
    qrvtest::SupportDir support;
    std::filesystem::create_directories(support.presetsFolder());
    const std::string ntsc = support.presetsFolder() + "/NTSC.plist";
    const std::string ntscHigh = support.presetsFolder() + "/NTSC 60.plist";
    writeText(ntsc, presetFile("1.5", "29.97"));
    writeText(ntscHigh, presetFile("1.5", "59.94"));
    ageFile(ntsc);
    ageFile(ntscHigh);
    const std::string bytesBefore = readText(ntsc) + readText(ntscHigh);
    const ModificationTime ntscTime = modificationTime(ntsc);
    const ModificationTime ntscHighTime = modificationTime(ntscHigh);

    const auto presets = QRVStreamingPresetController(support.presetsFolder()).presets();
    ASSERT_EQ(presets.size(), 2u);
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset->name());
        // A version below the current one is what makes the presets list rewrite a file.
        EXPECT_EQ(preset->version(), 1.5);
    }
    EXPECT_EQ(presets[0]->name(), "NTSC");
    EXPECT_EQ(presets[0]->videoFramerate(), 29.97);
    EXPECT_EQ(presets[1]->name(), "NTSC 60");
    EXPECT_EQ(presets[1]->videoFramerate(), 59.94);
    EXPECT_EQ(readText(ntsc) + readText(ntscHigh), bytesBefore);
    EXPECT_TRUE(modificationTime(ntsc) == ntscTime);
    EXPECT_TRUE(modificationTime(ntscHigh) == ntscHighTime);
}

TEST_F(PresetNumbersInGerman, AnOlderFileIsSavedAsTheCurrentVersionWithItsFrameRate) {
    qrvtest::SupportDir support;
    std::filesystem::create_directories(support.presetsFolder());
    const std::string path = support.presetsFolder() + "/Old.plist";
    writeText(path, presetFile("1.2", "29.97"));

    auto preset = QRVStreamingPreset::initWithContentOfFile(path);
    ASSERT_TRUE(preset);
    ASSERT_EQ(preset->version(), 1.2);
    ASSERT_EQ(preset->saveFile(), std::nullopt);

    const std::string saved = readText(path);
    EXPECT_NE(saved.find("<key>version</key>\n\t<real>1.5</real>"), std::string::npos) << saved;
    EXPECT_EQ(realAfterKey(saved, "framerate"), 29.97) << saved;
    auto again = QRVStreamingPreset::initWithContentOfFile(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->version(), 1.5);
    EXPECT_EQ(again->videoFramerate(), 29.97);
}

TEST_F(PresetNumbersInGerman, WrittenNumbersAreInTheCFormAndReadBackExactly) {
    std::string xml;
    const auto read = roundTrip(kNumbers, &xml);
    const auto texts = realTexts(xml);
    ASSERT_EQ(texts.size(), kNumbers.size()) << xml;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(texts[i].find(','), std::string::npos);
        EXPECT_EQ(realAfterKey("<key>n</key><real>" + texts[i] + "</real>", "n"), kNumbers[i]);
    }
    ASSERT_TRUE(read && read->array()) << xml;
    ASSERT_EQ(read->array()->size(), kNumbers.size());
    for (size_t i = 0; i < kNumbers.size(); ++i) {
        ASSERT_TRUE((*read->array())[i].real());
        EXPECT_EQ(*(*read->array())[i].real(), kNumbers[i]);
    }

    // The same through a preset's own file.
    qrvtest::TempDir dir;
    auto preset = qrvtest::customPreset("Round");
    preset->setVideoFramerate(59.94);
    ASSERT_EQ(preset->saveFileAtPath(dir.path()), std::nullopt);
    auto back = QRVStreamingPreset::initWithContentOfFile(dir / "Round.plist");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version(), 1.5);
    EXPECT_EQ(back->videoFramerate(), 59.94);
}

// Libraries are called from worker threads; their locale is the process's, German here.
TEST_F(PresetNumbersInGerman, AWorkerThreadReadsAndWritesInTheCForm) {
    qrvtest::TempDir dir;
    const std::string path = dir / "Worker.plist";
    writeText(path, presetFile("1.5", "29.97"));
    std::string xml;
    std::optional<qrv::plist::Value> read;
    double version = 0;
    double framerate = 0;
    double afterwards = 0;
    std::thread worker([&] {
        read = roundTrip(kNumbers, &xml);
        auto preset = QRVStreamingPreset::initWithContentOfFile(path);
        version = preset->version();
        framerate = preset->videoFramerate();
        // The thread follows the process's locale again once the library is done.
        afterwards = std::strtod("29,97", nullptr);
    });
    worker.join();
    EXPECT_EQ(version, 1.5);
    EXPECT_EQ(framerate, 29.97);
    EXPECT_EQ(afterwards, 29.97);
    ASSERT_TRUE(read && read->array()) << xml;
    for (size_t i = 0; i < kNumbers.size(); ++i) {
        EXPECT_EQ(*(*read->array())[i].real(), kNumbers[i]);
    }
    // The library changed no process-wide setting.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    EXPECT_EQ(std::strtod("29,97", nullptr), 29.97);
}

// A thread that chose a locale of its own keeps it across the library's calls.
TEST_F(PresetNumbersInGerman, AThreadsOwnLocaleIsGivenBack) {
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t{});
    ASSERT_NE(german, locale_t{});
    bool kept = false;
    double framerate = 0;
    std::thread worker([&] {
        uselocale(german);
        std::string xml;
        const auto read = roundTrip({29.97}, &xml);
        framerate = read && read->array() ? *(*read->array())[0].real() : 0;
        kept = uselocale(locale_t{}) == german;
        uselocale(LC_GLOBAL_LOCALE);
    });
    worker.join();
    freelocale(german);
    EXPECT_EQ(framerate, 29.97);
    EXPECT_TRUE(kept);
}

TEST_F(PresetNumbersInGerman, TheCFormEndsWithItsScopeEvenByAnException) {
    try {
        const qrv::CLocaleScope cNumbers;
        EXPECT_EQ(std::strtod("29.97", nullptr), 29.97);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(std::strtod("29,97", nullptr), 29.97);
    EXPECT_EQ(uselocale(locale_t{}), LC_GLOBAL_LOCALE);
}

} // namespace
