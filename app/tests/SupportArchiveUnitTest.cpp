// Support archive, the parts without a run: folder names, form fields, system report, folders.
#include "Folders.h"
#include "SupportArchiveTestSupport.h"
#include "SupportDeskFormFields.h"
#include "SupportFolderName.h"
#include "SystemReport.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <deque>
#include <set>

using namespace supporttest;

namespace {

// Yields the scripted draws in order and then ~0ull forever, so a test forces exact values and,
// once the script is used up, the top of every range.
SupportFolderName::RandomSource scripted(std::deque<quint64> draws) {
    auto queue = std::make_shared<std::deque<quint64>>(std::move(draws));
    return [queue] {
        const quint64 v = queue->empty() ? ~0ull : queue->front();
        if (!queue->empty()) {
            queue->pop_front();
        }
        return v;
    };
}

// All roots live in one static temporary folder; each input pair gets its own subfolder named by
// the hash, with the two files where SystemReport reads the pretty name and hostname.
QString machineRoot(const QString& machineInfo, const QString& hostname) {
    static QTemporaryDir dir;
    const QString root = dir.filePath(QString::number(qHash(machineInfo + hostname)));
    write(root + "/etc/machine-info", machineInfo.toUtf8());
    write(root + "/proc/sys/kernel/hostname", hostname.toUtf8());
    return root;
}

} // namespace

TEST(SupportFolderNameTest, StudioMacAtFivePastTwo) {
    // The base services answer the bundle's name (the product answers its own).
    Services services({{"CFBundleName", "Media Tool"}}, false);
    auto env = environment(services.get());
    // 2026-12-09 14:05 gives the 261209-1405 prefix; StudioMac comes from the sysroot-intel
    // fixture, and "Media Tool" loses its space.
    env.clock = [] { return QDateTime(QDate(2026, 12, 9), QTime(14, 5), QTimeZone::utc()); };
    const QString name = Profiler::makeSupportFolderName(env);
    static const QRegularExpression shape(
        QStringLiteral("^261209-1405_StudioMac_MediaTool_[A-Za-z0-9]{10,15}$"));
    EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();

    // The support folder lies in the collector's own folder; the archive is put, under the
    // folder's name, in the folder the user chose.
    auto profiler = Profiler::create(std::nullopt, {}, QUrl::fromLocalFile("/tmp/out"), env);
    const QFileInfo folder(profiler->destinationFolderURL().toLocalFile());
    EXPECT_TRUE(folder.fileName().startsWith("261209-1405_StudioMac_MediaTool_"));
    EXPECT_TRUE(folder.path().startsWith(QString::fromStdString(qrv::folders::temporaryDir()) + "/Quorvel-"))
        << folder.path().toStdString();
    // The archive lies in the chosen /tmp/out, not in the temporary support folder, under that
    // folder's name plus ".zip".
    EXPECT_EQ(profiler->archiveURL().toLocalFile(), "/tmp/out/" + folder.fileName() + ".zip");
}

TEST(SupportFolderNameTest, ComputerNames) {
    const struct {
        QString machineInfo, hostname, expected;
    } rows[] = {
        {"", "studio.local\n", "studio"},
        {"PRETTY_HOSTNAME=\"Studio Mac\"\n", "other\n", "StudioMac"},
        {"PRETTY_HOSTNAME=Mac.Studio\n", "", "Mac.Studio"},
        {"PRETTY_HOSTNAME=\"A/B\"\n", "", "AB"},
        {"PRETTY_HOSTNAME=../x\n", "", "..x"},
        {QString::fromUtf8("PRETTY_HOSTNAME=\"\xc3\xa9#+?\"\n"), "", ""},
        {"PRETTY_HOSTNAME=\n", "", ""},
        {"PRETTY_HOSTNAME=" + QString(300, u'n') + "\n", "", QString(63, u'n')},
        {"garbage without equals\n=\n", "box.local.example\n", "box.example"},
    };
    // Each row passes through computerName and then safeComponent: a pretty name wins over the
    // hostname, quotes are removed, slashes and unkept characters vanish (é#+? leaves nothing),
    // length stops at 63, and with no usable pretty name the hostname is used without its ".local"
    // part.
    for (const auto& row : rows) {
        const QString computer = SystemReport(machineRoot(row.machineInfo, row.hostname)).computerName();
        EXPECT_EQ(SupportFolderName::safeComponent(computer), row.expected) << row.machineInfo.toStdString();
    }
    // A name that is empty after cleaning still gives a usable name with the random part.
    const QString name = SupportFolderName::make(QDateTime(QDate(2024, 1, 2), QTime(3, 4)), "\xc3\xa9/",
                                                 "Velloria", SupportFolderName::systemRandom());
    EXPECT_TRUE(name.startsWith("240102-0304__Velloria_")) << name.toStdString();
}

TEST(SupportFolderNameTest, RandomSuffixCoversEveryLengthWithLettersAndDigitsOnly) {
    std::set<qsizetype> lengths;
    static const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]+$"));
    const auto random = SupportFolderName::systemRandom();
    // With six equally likely lengths, the chance that 2000 draws miss one is below 6·(5/6)^2000,
    // so the set check is stable.
    for (int i = 0; i < 2000; ++i) {
        const QString suffix = SupportFolderName::randomSuffix(random);
        lengths.insert(suffix.size());
        ASSERT_TRUE(alnum.match(suffix).hasMatch()) << suffix.toStdString();
    }
    EXPECT_EQ(lengths, (std::set<qsizetype>{10, 11, 12, 13, 14, 15}));
}

TEST(SupportFolderNameTest, ADrawInTheRejectZoneIsDrawnAgain) {
    // For 6, draws whose product with 6 wraps to a low part below 2^64 mod 6 = 4 are rejected:
    // 0 (low part 0) and 3074457345618258603 (low part 2); 1 (low part 6) is accepted.
    int calls = 0;
    // The third draw, ~0ull, is accepted: its product with 6 has high part 5, which is the result,
    // and calls being 3 proves each rejection drew again.
    const auto counted = [&calls, source = scripted({0, 3074457345618258603ull, ~0ull})] {
        ++calls;
        return source();
    };
    EXPECT_EQ(SupportFolderName::uniformBelow(6, counted), 5u);
    EXPECT_EQ(calls, 3);
    calls = 0;
    // Draw 1 times 6 has high part 0, so the result is 0 after a single call.
    const auto accepted = [&calls, source = scripted({1})] {
        ++calls;
        return source();
    };
    EXPECT_EQ(SupportFolderName::uniformBelow(6, accepted), 0u);
    EXPECT_EQ(calls, 1);
    // After a rejected length draw, the top draw gives the longest suffix, all "9".
    EXPECT_EQ(SupportFolderName::randomSuffix(scripted({0})), QString(15, u'9'));
}

TEST(SupportDeskFormFieldsTest, ApplicationNameTags) {
    // Digits are dropped and the rest trimmed, lowercased and joined by underscores: "3D Studio"
    // becomes "d_studio" and the trailing " 2" of "Media Tool 2" vanishes.
    const std::pair<QString, QString> rows[] = {
        {"Media Tool 2", "media_tool"}, {"3D Studio", "d_studio"}, {" My App ", "my_app"}, {"", ""},
        {"Velloria", "velloria"},
    };
    for (const auto& [name, tag] : rows) {
        EXPECT_EQ(SupportDeskFormFields::applicationNameTag(name), tag) << name.toStdString();
    }
}

TEST(SupportDeskFormFieldsTest, HardwareTags) {
    // Builds the plist shape the hardware tag reads: an array whose first section has an _items
    // array whose first dict may hold machine_name and chip_type.
    const auto report = [](const char* model, const char* chip) {
        qrv::plist::Dict item;
        if (model) {
            item.set("machine_name", model);
        }
        if (chip) {
            item.set("chip_type", chip);
        }
        qrv::plist::Dict section;
        section.set("_items", qrv::plist::Array{qrv::plist::Value(item)});
        return QByteArray::fromStdString(qrv::plist::toXML(qrv::plist::Array{qrv::plist::Value(section)}));
    };
    // The model gives the tag; an Apple chip adds its name without "Apple" in any case, an Intel
    // chip adds "intel", other or missing chips add nothing, and a missing model gives no tag.
    const struct {
        const char* model;
        const char* chip;
        std::optional<QString> tag;
    } rows[] = {
        {"MacBook Pro", "Apple M1 Pro", QString("macbook_pro_m1_pro")},
        {"Mac mini", "apple M2", QString("mac_mini_m2")},
        {"iMac", "Quad-Core Intel Core i5", QString("imac_intel")},
        {"iMac", nullptr, QString("imac")},
        {nullptr, "Apple M1", std::nullopt},
        {"Box", "AMD Ryzen 7", QString("box")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SupportDeskFormFields::hardwareTag(report(row.model, row.chip)), row.tag) << row.model;
    }
    // Unparsable text and an empty top-level array both give no tag.
    EXPECT_EQ(SupportDeskFormFields::hardwareTag("not a plist"), std::nullopt);
    EXPECT_EQ(
        SupportDeskFormFields::hardwareTag(QByteArray::fromStdString(qrv::plist::toXML(qrv::plist::Array{}))),
        std::nullopt);
}

TEST(SupportDeskFormFieldsTest, OperatingSystemTags) {
    // Majors of 14 and above get macos_, lower ones osx_; a version without a numeric major and
    // minor gives no tag.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {"14.2", QString("macos_14.2")}, {"13.6", QString("osx_13.6")},
        {"10.15", QString("osx_10.15")}, {"15.0", QString("macos_15.0")},
        {"12.0", QString("osx_12.0")},   {"12", std::nullopt},
        {"a.b", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& [version, tag] : rows) {
        EXPECT_EQ(SupportDeskFormFields::operatingSystemTag(version), tag) << version.toStdString();
    }
}

TEST(SupportDeskFormFieldsTest, FromSystemRoots) {
    Services services;
    const struct {
        const char* root;
        std::optional<QString> hardware;
    } rows[] = {
        {"sysroot-intel", QString("orbis_workstation_z9_intel")},
        {"sysroot-amd-nodmi", QString("homebuilt_ryzen_box")},
        {"sysroot-arm-dt", QString("kestrel_board_4_model_b_rev_1.2")},
        {"sysroot-empty", std::nullopt},
    };
    // Only the hardware field depends on the root; the application tag and version come from the
    // product services, and the hardware key is absent when the root yields no tag.
    for (const auto& row : rows) {
        auto env = environment(services.get());
        env.systemRoot = dataPath(row.root);
        const auto fields = Profiler::makeSupportDeskFormFields(env);
        EXPECT_EQ(fields.value("tf_246855"), "velloria");
        EXPECT_EQ(fields.value("tf_246856"), "3.2.1");
        EXPECT_EQ(fields.contains("tf_263331") ? std::optional(fields.value("tf_263331")) : std::nullopt,
                  row.hardware)
            << row.root;
        EXPECT_LE(fields.size(), 4);
    }
    // Debian 12 answers "12.0".
    if (QuorvelServices::macOSVersionString() == "12.0") {
        auto env = environment(services.get());
        EXPECT_EQ(Profiler::makeSupportDeskFormFields(env).value("tf_254783"), "osx_12.0");
    }
}

TEST(SystemReportTest, IntelRootReportsWithoutAddresses) {
    const SystemReport report(dataPath("sysroot-intel"));
    const QByteArray xml = report.reportXML();
    const auto value = qrv::plist::read(std::string_view(xml.constData(), size_t(xml.size())));
    ASSERT_TRUE(value && value->array());
    QStringList types;
    for (const auto& section : *value->array()) {
        types << QString::fromStdString(*section.dict()->find("_dataType")->string());
    }
    // Sections come in this fixed order with hardware first, which the front() lookup below relies
    // on.
    EXPECT_EQ(types,
              QStringList({"SPHardwareDataType", "SPSoftwareDataType", "SPAudioDataType", "SPCameraDataType",
                           "SPDisplaysDataType", "SPStorageDataType", "SPNetworkDataType"}));
    const auto& hardware = *value->array()->front().dict()->find("_items")->array()->front().dict();
    EXPECT_EQ(*hardware.find("machine_name")->string(), "Orbis Workstation Z9");
    EXPECT_EQ(*hardware.find("chip_type")->string(), "Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz");
    EXPECT_EQ(hardware.find("number_processors")->integer()->asSigned(), 2);
    EXPECT_EQ(*hardware.find("physical_memory")->string(), "16 GB");
    for (const char* part :
         {"Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0-18-amd64", "3 days, 4:05", "HDA Intel PCH",
          "Orbis HD Camera", "card0-HDMI-A-1", "/media/user/Video Drive (exfat)", "eth0"}) {
        EXPECT_TRUE(xml.contains(part)) << part;
    }
    // The fixture's identifier 1A2B-3C4D and /dev/sd device paths stay out of the report, while
    // mount paths with filesystem types appear.
    EXPECT_FALSE(xml.contains("1A2B-3C4D"));
    EXPECT_FALSE(xml.contains("/dev/sd"));
}

TEST(SystemReportTest, MalformedAndEmptyFilesGiveNoFields) {
    const SystemReport arm(dataPath("sysroot-arm-dt"));
    EXPECT_EQ(arm.computerName(), "kestrel");
    const auto report = arm.hardwareReport();
    const auto& item = *report.array()->front().dict()->find("_items")->array()->front().dict();
    // Missing data in this root leaves chip_type and physical_memory out entirely, while the
    // processor count is still found.
    EXPECT_FALSE(item.contains("chip_type"));
    EXPECT_FALSE(item.contains("physical_memory"));
    EXPECT_EQ(item.find("number_processors")->integer()->asSigned(), 2);
    EXPECT_FALSE(SystemReport(dataPath("sysroot-empty")).reportXML().isEmpty());
    EXPECT_EQ(SystemReport(dataPath("sysroot-empty")).computerName(), "");
    // A MemTotal too large for the integer type gives nullopt rather than a wrapped value.
    EXPECT_EQ(SystemReport::parseMemTotalKiB("MemTotal: 99999999999999999999999 kB"), std::nullopt);
    EXPECT_EQ(SystemReport::uptimeText("nan"), "");
    // Double-quoted values unescape \", single quotes are stripped, and lines starting with # are
    // skipped.
    EXPECT_EQ(SystemReport::parseKeyValueText("A=\"x \\\"q\\\"\"\nB='y'\n#C=z\n").value("A"), "x \"q\"");
}

TEST(SupportFoldersTest, MachineWidePreferencesAndLogs) {
    const struct {
        const char* configDirs;
        const char* expected;
    } rows[] = {
        {nullptr, "/etc/xdg"}, {"", "/etc/xdg"},         {"relative:/opt/xdg:/etc/xdg", "/opt/xdg"},
        {"::/a", "/a"},        {"relative", "/etc/xdg"},
    };
    // Only the first absolute entry of XDG_CONFIG_DIRS counts; relative and empty entries are
    // skipped, and /etc/xdg is used when none remains.
    for (const auto& row : rows) {
        if (row.configDirs) {
            qputenv("XDG_CONFIG_DIRS", row.configDirs);
        } else {
            qunsetenv("XDG_CONFIG_DIRS");
        }
        EXPECT_EQ(qrv::folders::systemPreferencesDir(), row.expected)
            << (row.configDirs ? row.configDirs : "unset");
    }
    // These checks change the process environment, so both variables are cleared again for later
    // tests.
    qunsetenv("XDG_CONFIG_DIRS");
    qunsetenv("QRV_SYSTEM_LOG_DIR");
    EXPECT_EQ(qrv::folders::systemLogsDir(), "/var/log");
    qputenv("QRV_SYSTEM_LOG_DIR", "relative/logs");
    // A relative override is ignored and the default stays.
    EXPECT_EQ(qrv::folders::systemLogsDir(), "/var/log");
    qputenv("QRV_SYSTEM_LOG_DIR", "/srv/logs");
    EXPECT_EQ(qrv::folders::systemLogsDir(), "/srv/logs");
    qunsetenv("QRV_SYSTEM_LOG_DIR");
}
