#include "Folders.h"
#include "FreedesktopNotificationCenter.h"
#include "QRVAlertUtilities.h"
#include "QRVLogController.h"
#include "QuorvelServices.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace shelltest;

namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("prefs.ini"));
    }
    template <typename S = SendaroServices> std::unique_ptr<S> make(QVariantMap overrides = {}) {
        return std::make_unique<S>(bundleWith(overrides), *defaults, std::make_shared<SilentCenter>());
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

TEST(ServicesStatic, CoarseSystemVersion) {
    const std::pair<double, int> rows[] = {
        {0, 0},       {1893.9, 0},  {1894, 1015},   {2021, 1015}, {2021.99, 1015},
        {2022, 1100}, {2499, 1100}, {2499.9, 1100}, {2500, 1500}, {2700, 1500},
    };
    for (const auto& [appKit, expected] : rows) {
        EXPECT_EQ(QuorvelServices::macOSVersionForAppKitVersion(appKit), expected) << appKit;
    }
    EXPECT_EQ(QuorvelServices::macOSVersion(), 1500);
    EXPECT_TRUE(QuorvelServices::isRunningOnSequoiaOrLater());
    EXPECT_TRUE(QuorvelServices::isRunningOnCatalinaOrLater());
}

TEST(ServicesStatic, SystemVersionString) {
    const std::pair<QString, QString> rows[] = {
        {"12", "12.0"},     {"14.5", "14.5"}, {"24.04", "24.4"},
        {"unknown", "0.0"}, {"", "0.0"},      {"13.1.2", "13.1"},
    };
    for (const auto& [product, expected] : rows) {
        EXPECT_EQ(QuorvelServices::macOSVersionStringFromProductVersion(product), expected)
            << product.toStdString();
    }
    EXPECT_TRUE(QuorvelServices::macOSVersionString().contains(u'.'));
}

TEST(ServicesStatic, FourCharCodes) {
    EXPECT_EQ(QuorvelServices::stringFromFourCharCode(0x3F3F3F3F), "????");
    EXPECT_EQ(QuorvelServices::stringFromFourCharCode(0x51565240 | 0x0C), "QVRL");
    EXPECT_EQ(QuorvelServices::stringFromFourCharCode(0x51005652), "Q");
    EXPECT_EQ(QuorvelServices::stringFromFourCharCode(0), "");
}

// The identity each program declares shows where it is used: the information a support request
// carries, the folder of the program's own files and the log files offered with a request. (The
// product's licence notice is the about panel's, StartupAppTest.)
TEST_F(ServicesTest, IdentityReachesTheSupportInformationAndTheFolders) {
    const QString system = qEnvironmentVariable("QRV_SYSTEM_SUPPORT_DIR");
    defaults->setObject("/logs", "technicalLogFolderPath");
    const QDateTime day(QDate(2024, 3, 1), QTime(12, 0));
    struct Row {
        const char* name;
        std::unique_ptr<QuorvelServices> services;
        QString bundleName;
        QString fourChar;
        qsizetype supportFiles;
    };
    const Row rows[] = {
        {"base: the bundle's name, no code of its own", make<QuorvelServices>(), "Sendaro", "????", 4},
        {"product", make<SendaroServices>(), "Velloria", "QVRL", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = row.services->applicationInformationForSupport();
        EXPECT_EQ(info.value("bundleName"), row.bundleName);
        EXPECT_EQ(info.value("fourChar"), row.fourChar);
        EXPECT_EQ(info.value("bundleVersion"), "3.2.1");
        EXPECT_EQ(info.value("contactSupportVersion"), "2.0");
        EXPECT_EQ(info.value("macOSVersionString"), QuorvelServices::macOSVersionString());
        EXPECT_EQ(row.services->applicationFolderNameForSpecificSupportFiles(), row.bundleName);
        EXPECT_EQ(row.services->applicationDirectoryPathInApplicationSupportQuorvel(),
                  system + "/Quorvel/" + row.bundleName);
        EXPECT_EQ(row.services->supportFilePathsWithDate(day).size(), row.supportFiles);
    }
}

// The product hands a change of settings to whoever set the handler: the application delegate.
TEST_F(ServicesTest, SettingsChangeReachesTheHandler) {
    auto product = make<SendaroServices>();
    int calls = 0;
    product->settingsHaveChanged(); // no handler yet: nothing to call
    product->setSettingsChangedHandler([&] { ++calls; });
    product->settingsHaveChanged();
    EXPECT_EQ(calls, 1);
    product->setSettingsChangedHandler({});
    product->settingsHaveChanged();
    EXPECT_EQ(calls, 1);
}

TEST_F(ServicesTest, SupportInformationWithoutVersionOrFullCode) {
    class ShortCode : public QuorvelServices {
    public:
        using QuorvelServices::QuorvelServices;
        quint32 applicationOSType() const override { return 0x51560000; }
    };
    const auto info =
        make<ShortCode>({{"CFBundleShortVersionString", {}}})->applicationInformationForSupport();
    EXPECT_FALSE(info.contains("bundleVersion"));
    EXPECT_EQ(info.value("fourChar"), "  QV");
    EXPECT_EQ(info.value("bundleName"), "Sendaro");
    EXPECT_EQ(info.size(), 4);
}

TEST_F(ServicesTest, MissingInfoStringsReadEmpty) {
    auto s = make<QuorvelServices>(
        {{"CFBundleName", {}}, {"CFBundleShortVersionString", {}}, {"CFBundleVersion", 7}});
    EXPECT_EQ(s->applicationBundleName(), "");
    EXPECT_EQ(s->applicationBundleVersionString(), "");
    EXPECT_EQ(s->applicationBundleBuildVersion(), "");
    EXPECT_EQ(s->applicationHockeyAppIdentifier(), "");
    EXPECT_EQ(s->applicationAppCenterIdentifier(), "");
    EXPECT_EQ(s->upgradeDownloadURL(), QUrl("https://www.quorvelmedia.com/downloads/"));
    auto withUrl = make({{"applicationDownloadURL", "https://dl.example.org/sendaro"}});
    EXPECT_EQ(withUrl->upgradeDownloadURL(), QUrl("https://dl.example.org/sendaro"));
    auto shortUrl = make({{"applicationDownloadURL", "http://a.b/"}});
    EXPECT_EQ(shortUrl->upgradeDownloadURL(), QUrl("http://a.b/"));
    auto tooShort = make({{"applicationDownloadURL", "http://a.b"}});
    EXPECT_EQ(tooShort->upgradeDownloadURL(), QUrl("https://www.quorvelmedia.com/downloads/"));
}

TEST_F(ServicesTest, InstanceNumbers) {
    const struct {
        QString identifier;
        QString withoutFirst;
        int index;
    } ids[] = {
        {"a1", "a1", 0},
        {"ab1", "ab", 0},
        {"ab21", "ab21", 0},
        {"com.q.App1", "com.q.App", 0},
        {"com.q.App11", "com.q.App11", 0},
        {"com.q.App2", "com.q.App2", 1},
        {"com.q.App9", "com.q.App9", 8},
        {"com.q.App0", "com.q.App0", 0},
        {"com.q.App", "com.q.App", 0},
        {"", "", 0},
    };
    for (const auto& row : ids) {
        auto s = make<QuorvelServices>({{"CFBundleIdentifier", row.identifier}});
        EXPECT_EQ(s->applicationBundleIdentifierIgnoringFirstInstanceNumber(), row.withoutFirst)
            << row.identifier.toStdString();
        EXPECT_EQ(s->applicationInstanceIndex(), row.index) << row.identifier.toStdString();
    }
    const struct {
        QString name;
        QString withoutFirst;
        QString withoutAny;
    } names[] = {
        {"Sendaro 12", "Sendaro 12", "Sendaro"},
        {"Sendaro 1", "Sendaro", "Sendaro"},
        {"Sendaro", "Sendaro", "Sendaro"},
        {"Sendaro 2x", "Sendaro 2x", "Sendaro 2x"},
        {"1", "1", "1"},
    };
    for (const auto& row : names) {
        auto s = make<QuorvelServices>({{"CFBundleName", row.name}});
        EXPECT_EQ(s->applicationBundleNameIgnoringFirstInstanceNumber(), row.withoutFirst)
            << row.name.toStdString();
        EXPECT_EQ(s->applicationBundleNameIgnoringInstanceNumber(), row.withoutAny) << row.name.toStdString();
    }
}

TEST_F(ServicesTest, SupportFilePathsNameTheDayAndTheCalendarDayBefore) {
    auto s = make<QuorvelServices>();
    defaults->setObject("/logs", "technicalLogFolderPath");
    EXPECT_EQ(s->supportFilePathsWithDate(QDateTime(QDate(2024, 3, 1), QTime(12, 0))),
              QStringList({"/logs/Sendaro Log 2024-03-01.log", "/logs/Sendaro Log 2024-02-29.log",
                           "/logs/Sendaro 2024-03-01.log", "/logs/Sendaro 2024-02-29.log"}));

    // After a 23-hour day, 24 hours back would land two calendar days back.
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    const auto paths = s->supportFilePathsWithDate(QDateTime(QDate(2024, 4, 1), QTime(0, 30)));
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(paths.value(0), "/logs/Sendaro Log 2024-04-01.log");
    EXPECT_EQ(paths.value(1), "/logs/Sendaro Log 2024-03-31.log");
}

TEST_F(ServicesTest, FoldersFollowTheSystemSupportFolder) {
    auto s = make();
    const QString system = qEnvironmentVariable("QRV_SYSTEM_SUPPORT_DIR");
    EXPECT_EQ(s->applicationSpecificFilesSearchPath(), system + "/Quorvel/");
    EXPECT_EQ(s->quorvelDirectoryInApplicationSupportFolderPath(), system + "/Quorvel");
    EXPECT_EQ(s->applicationDirectoryPathInApplicationSupportQuorvel(), system + "/Quorvel/Velloria");
    EXPECT_EQ(s->applicationStreamingPresetsFolderPath(),
              QString::fromStdString(
                  qrv::folders::join(qrv::folders::systemSupportDir(), "Quorvel/Streaming Presets")));
    EXPECT_TRUE(s->applicationExecutableURL().isLocalFile());
    EXPECT_TRUE(s->authhelpertoolURL().toLocalFile().endsWith("/authhelpertool"));
}

TEST_F(ServicesTest, PresetFilesInFolder) {
    auto s = make();
    const QString folder = s->applicationStreamingPresetsFolderPath();
    QDir(folder).removeRecursively();
    EXPECT_FALSE(s->streamingPresetFilesInFolder());
    for (const char* name : {"a.plist", "B.PLIST", "c.txt", "plist", "d.plist.bak"}) {
        writeFile(folder + "/" + name, "x");
    }
    QDir().mkpath(folder + "/sub.plist");
    EXPECT_EQ(s->streamingPresetFilesInFolder(), QStringList({"B.PLIST", "a.plist", "sub.plist"}));
    QDir(folder).removeRecursively();
    // A file where the folder should be cannot be listed.
    writeFile(folder, "not a folder");
    EXPECT_FALSE(s->streamingPresetFilesInFolder());
    QFile::remove(folder);
}

TEST_F(ServicesTest, DefaultLogFolderIsCreatedUnderTheUserLogs) {
    auto s = make();
    const QString expected = qEnvironmentVariable("XDG_STATE_HOME") + "/Quorvel/Sendaro";
    QDir(expected).removeRecursively();
    EXPECT_EQ(s->defaultTechnicalLogsDestinationDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(ServicesTest, LogFolderThatCannotBeMadeIsReportedAfterLaunch) {
    auto recorder = std::make_shared<RecordingPresenter>();
    QRVAlertUtilities::setPresenter(recorder);
    const QString state = dir.filePath("state");
    writeFile(state + "/Quorvel", "a file in the way");
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.toUtf8());
    auto s = make();
    const QString path = s->defaultTechnicalLogsDestinationDirectory();
    qputenv("XDG_STATE_HOME", saved);
    EXPECT_EQ(path, state + "/Quorvel/Sendaro");
    EXPECT_TRUE(recorder->errors.empty()) << "never shown while the caller is still running";
    QCoreApplication::processEvents();
    QRVAlertUtilities::setPresenter(nullptr);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain, qrv::POSIXErrorDomain);
}

TEST_F(ServicesTest, NoHomeGivesNoLogFolder) {
    const QByteArray home = qgetenv("HOME"), state = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", "relative");
    qputenv("XDG_STATE_HOME", "");
    auto s = make();
    const QString cwdBefore = QDir::currentPath();
    const QString path = s->defaultTechnicalLogsDestinationDirectory();
    qputenv("HOME", home);
    qputenv("XDG_STATE_HOME", state);
    // The password database may still know root's home; what must never happen is a "~" folder.
    EXPECT_FALSE(path.startsWith("~"));
    EXPECT_FALSE(QFileInfo::exists(cwdBefore + "/~"));
}

TEST_F(ServicesTest, LastOpenedVersionAcrossTwoLaunches) {
    auto first = make({{"CFBundleShortVersionString", "1.0"}});
    first->init();
    EXPECT_FALSE(first->previousLaunchApplicationVersionString());
    EXPECT_EQ(first->applicationLogForCrashManager(), "");
    EXPECT_TRUE(defaults->boolForKey("firstLaunched"));
    EXPECT_EQ(defaults->stringForKey("technicalLogFolderPath"),
              qEnvironmentVariable("XDG_STATE_HOME") + "/Quorvel/Sendaro");

    // A second launch reads the same file through a fresh defaults object.
    UserDefaults again(dir.filePath("prefs.ini"));
    SendaroServices second(bundleWith({{"CFBundleShortVersionString", "2.0b1"}}), again,
                           std::make_shared<SilentCenter>());
    second.init();
    EXPECT_EQ(second.previousLaunchApplicationVersionString(), QString("1.0"));
    EXPECT_EQ(second.applicationLogForCrashManager(), "\nLast Opened Version 1.0");

    QSettings ini(dir.filePath("prefs.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("LastOpenedVersion").toString(), "2.0b1");
    // Registered defaults live in memory only.
    EXPECT_FALSE(ini.contains("technicalLogFolderPath"));
    EXPECT_FALSE(ini.contains("firstLaunched"));
}

TEST_F(ServicesTest, DefaultsFallBackWhenAStoredValueDoesNotConvert) {
    writeFile(dir.filePath("typed.ini"), "[General]\nlevel=abc\nflag=maybe\nn=7\nb=true\n");
    UserDefaults d(dir.filePath("typed.ini"));
    d.registerDefaults({{"level", 2}, {"flag", true}, {"n", 1}, {"missing", "x"}});
    EXPECT_EQ(d.integerForKey("level"), 2);
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.integerForKey("n"), 7);
    EXPECT_TRUE(d.boolForKey("b"));
    EXPECT_EQ(d.stringForKey("missing"), "x");
    EXPECT_EQ(d.integerForKey("nothing"), 0);
    QStringList seen;
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) { seen << key; });
    d.setObject(5, "level");
    EXPECT_EQ(d.integerForKey("level"), 5);
    d.removeObjectForKey("level");
    EXPECT_EQ(d.integerForKey("level"), 2);
    EXPECT_EQ(seen, QStringList({"level", "level"}));
}

} // namespace

namespace {

// Without a session bus (or, under QRV_PRIVATE_BUS, on a bus where no notification server
// runs), notifications are denied at once and nothing waits.
TEST(NotificationsWithoutServer, DeniedAndNothingHangs) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool privateBus = qEnvironmentVariableIsSet("QRV_PRIVATE_BUS");
    if (!privateBus) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    auto center = std::make_shared<FreedesktopNotificationCenter>(bundleWith());
    // Other work of the main thread: a heartbeat on its event loop.
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start();
    std::optional<NotificationAuthorizationStatus> status;
    QEventLoop loop;
    center->getNotificationSettings([&](NotificationAuthorizationStatus s) {
        status = s;
        loop.quit();
    });
    // The question goes out and the call returns: the answer comes later, on the event loop,
    // never from a wait for the bus inside the call.
    EXPECT_FALSE(status) << "answered inside the call: the main thread waited for it";
    if (!status) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // bounds the wait, no more
        loop.exec();
    }
    ASSERT_TRUE(status) << "no answer";
    EXPECT_EQ(*status, NotificationAuthorizationStatus::Denied);
    const int beatsAtAnswer = beats;
    QCoreApplication::processEvents();
    EXPECT_GT(beats, beatsAtAnswer) << "the event loop stopped serving other work";

    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("prefs.ini"));
    QRVLogController log(bundleWith(), defaults, center);
    log.logMessage("critical without a server", 0, true);
    SendaroServices services(bundleWith(), defaults, center);
    services.registerNotificationCategories();
    services.displayNotificationWithTitle("t", "m");
    QCoreApplication::processEvents();
    EXPECT_FALSE(log.canDisplayNotifications());
    if (!privateBus) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

} // namespace
