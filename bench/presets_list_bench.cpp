// Figures of the presets list and the import/export, each beside its reference in one run.
//
//   presets_list_bench list       (no keyring needed; keyring calls are counted)
//     1. 1,000 presets as make_presets writes them: the library's listing (the floor) against
//        the list's reload plus its first paint; the keyring connections opened meanwhile;
//     2. scrolling the table from top to bottom a page at a time, each page painted;
//     3. duplicating 100 of them: the naming loop alone, the whole duplicate, and the save
//        cost of 100 presets measured apart.
//   presets_list_bench transfer   (inside tests/support/with-keyring)
//     4. export and import of one preset with a stream key: the library's own work (copy,
//        identifier, encryption, property list, atomic write; read, decryption, save) against
//        the program's flow around it (panel scripted, alerts recorded).
//
// Keyring calls are counted on a stand-in session bus: a Unix socket that counts and closes
// every connection, so a call fails at once instead of waiting.
#include "AlertPresenter.h"
#include "AtomicFile.h"
#include "BenchTiming.h"
#include "CountingBus.h"
#include "FinderNaming.h"
#include "ImportAccessoryViewController.h"
#include "KeyringReadiness.h"
#include "PresetImages.h"
#include "PresetImportExport.h"
#include "PresetsArrayController.h"
#include "PresetsViewController.h"
#include "QRVAlertUtilities.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "Uuid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using bench::busConnections;
using bench::median;
using bench::millisecondsOf;
using bench::startCountingBus;

std::shared_ptr<QRVStreamingPreset> benchPreset(const std::string& name, const char* destination) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName(name);
    preset->setDestination(destination);
    preset->setUrl(qrv::Url::parse("rtmp://127.0.0.1:1935/live"));
    preset->setVideoCodecName("H.264");
    preset->setVideoEncoderProfileName("H264_Main_AutoLevel");
    preset->setAudioCodecName("AAC");
    return preset;
}

// Like make_presets: every destination in turn, with the picture the editor stores.
void writePresets(int count) {
    const char* destinations[] = {"custom", "youtube", "facebook", "twitch", "srt", "wowza"};
    for (int i = 0; i < count; ++i) {
        const char* destination = destinations[i % 6];
        auto preset = benchPreset("Preset " + std::to_string(i + 1), destination);
        const QByteArray tiff =
            tiffRepresentation(presetImageNamed(QString::fromUtf8(destination) + "_GREY"));
        preset->setDestinationIconData(qrv::Bytes(tiff.begin(), tiff.end()));
        if (const auto error = preset->saveFile()) {
            std::fprintf(stderr, "%s\n", error->description.c_str());
            std::exit(1);
        }
    }
}

struct SilentAlerts : AlertPresenter {
    int shown = 0;
    int runModal(const AlertRequest&) override {
        ++shown;
        return AlertFirstButtonReturn;
    }
    void presentError(const qrv::Error&) override { ++shown; }
};

// Types the password into the accessory and accepts, as the user does.
struct TypingPanel : FilePanel {
    QString path, password;
    FilePanelResult runModal(const FilePanelOptions&, QWidget* panelAccessory,
                             const Validator& validate) override {
        auto* accessory = qobject_cast<ImportAccessoryViewController*>(panelAccessory);
        QTest::keyClicks(accessory->passwordTextField(), password);
        if (auto* verify = accessory->findChild<QLineEdit*>("verifyPasswordTextField")) {
            QTest::keyClicks(verify, password);
        }
        if (validate(path)) {
            return {};
        }
        return {true, path, {path}};
    }
};

// Answers at once, as a keyring that needs no prompt does; the program still takes the answer
// from its event loop.
struct NoPrompt : KeychainReauth {
    struct Answered : qrv::keychain::PendingKeyringStep {
        void cancel() override {}
        bool isPending() const override { return false; }
    };
    std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) override {
        done(Result::Proceed, {});
        return std::make_shared<Answered>();
    }
};

// Runs the event loop until the keyring steps the program waits for have answered and the
// actions they held back have run.
void finishKeyringSteps() {
    while (KeyringReadiness::pendingCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void listFigures() {
    writePresets(1000);
    std::vector<double> floor, shown;
    int connections = 0;
    PresetsViewController view;
    view.resize(520, 560);
    view.show();
    QApplication::processEvents();
    for (int run = 0; run < 7; ++run) {
        floor.push_back(millisecondsOf([] {
            if (QRVStreamingPresetController::sharedController()->presets().size() != 1000) {
                std::fprintf(stderr, "the folder does not list 1,000 presets\n");
                std::exit(1);
            }
        }));
        const int before = busConnections();
        shown.push_back(millisecondsOf([&] {
            view.presetsArrayController()->reloadPresets();
            view.tableView()->viewport()->repaint();
        }));
        connections += busConnections() - before;
    }
    const double f = median(floor), s = median(shown);
    std::printf(
        "1,000 presets: library listing %.1f ms (floor); list reload + first paint %.1f ms (floor %+.1f ms; "
        "limit +150 ms); keyring connections: %d\n",
        f, s, s - f, connections);

    std::vector<double> scrolls;
    QScrollBar* bar = view.tableView()->verticalScrollBar();
    for (int run = 0; run < 5; ++run) {
        bar->setValue(0);
        view.tableView()->viewport()->repaint();
        scrolls.push_back(millisecondsOf([&] {
            while (bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + bar->pageStep());
                view.tableView()->viewport()->repaint();
            }
        }));
    }
    // The same model in a plain table with Qt's default row painting, scrolled the same way.
    QTableView plain;
    plain.setModel(view.presetsArrayController().get());
    plain.verticalHeader()->setDefaultSectionSize(view.tableView()->verticalHeader()->defaultSectionSize());
    plain.resize(view.tableView()->size());
    plain.show();
    QApplication::processEvents();
    std::vector<double> plainScrolls;
    QScrollBar* plainBar = plain.verticalScrollBar();
    for (int run = 0; run < 5; ++run) {
        plainBar->setValue(0);
        plain.viewport()->repaint();
        plainScrolls.push_back(millisecondsOf([&] {
            while (plainBar->value() < plainBar->maximum()) {
                plainBar->setValue(plainBar->value() + plainBar->pageStep());
                plain.viewport()->repaint();
            }
        }));
    }
    std::printf(
        "scroll top to bottom, a page at a time, each painted: %.1f ms (plain table, default painting: "
        "%.1f ms; medians of 5; limit 200 ms)\n",
        median(scrolls), median(plainScrolls));

    auto& model = *view.presetsArrayController();
    PresetList picked(model.arrangedObjects().begin(), model.arrangedObjects().begin() + 100);
    QStringList names;
    for (const auto& preset : model.arrangedObjects()) {
        names << QString::fromStdString(preset->name());
    }
    std::vector<double> naming;
    for (int run = 0; run < 5; ++run) {
        QStringList inUse = names;
        naming.push_back(millisecondsOf([&] {
            for (const auto& preset : picked) {
                const QString name = FinderNaming::generateUniqueDisplayNameForDisplayName(
                    QString::fromStdString(preset->name()), inUse, true, QStringLiteral(" "));
                inUse << name;
            }
        }));
    }
    model.setSelectedObjects(picked);
    const double whole = millisecondsOf([&] {
        view.duplicateSelectedPresets();
        finishKeyringSteps();
    });
    PresetList copies;
    for (const auto& preset : picked) {
        auto copy = preset->copy();
        copy->setName(preset->name() + " resave");
        copies.push_back(copy);
    }
    const double saves = millisecondsOf([&] {
        for (const auto& copy : copies) {
            copy->saveFile();
        }
    });
    std::printf("duplicate 100 of 1,000: naming %.2f ms (median of 5; limit 20 ms); whole duplicate %.1f ms, "
                "of which saving 100 presets about %.1f ms\n",
                median(naming), whole, saves);
}

void transferFigures(const std::string& folder) {
    const std::string exportFolder = folder + "/export";
    std::filesystem::create_directories(exportFolder);
    auto listed = benchPreset("Bench", "custom");
    listed->setStreamKey("bench-stream-key");
    if (listed->saveFile()) {
        std::fprintf(stderr, "no keyring: run inside tests/support/with-keyring\n");
        std::exit(1);
    }
    const QString password = "bench password";
    auto alerts = std::make_shared<SilentAlerts>();
    QRVAlertUtilities::setPresenter(alerts);
    PresetImportExport transfer;
    auto panel = std::make_shared<TypingPanel>();
    transfer.setFilePanel(panel);
    transfer.setKeychainReauth(std::make_shared<NoPrompt>());
    auto controller = std::make_shared<PresetsArrayController>();
    transfer.setPresetsController(controller);
    const std::string exported = exportFolder + "/Bench.plist";

    std::vector<double> libExport, uiExport, libImport, uiImport;
    for (int run = 0; run < 9; ++run) {
        controller->reloadPresets();
        auto source = controller->presetAt(0);
        auto copy = source->copy();
        libExport.push_back(millisecondsOf([&] {
            copy->setUniqueID(qrv::makeUUID());
            copy->encryptWithkey(password.toStdString());
            const std::string xml = qrv::plist::toXML(qrv::plist::Value(copy->settings()));
            qrv::files::writeAtomically(exportFolder, copy->fileName(), qrv::bytesFromString(xml));
        }));
        panel->path = QString::fromStdString(exportFolder);
        panel->password = password;
        const PresetList copies{source->copy()};
        uiExport.push_back(millisecondsOf([&] {
            transfer.exportPresets(copies);
            finishKeyringSteps();
        }));

        // Import into an empty list, so that no name clash asks.
        controller->presetAt(0)->deleteFile();
        controller->reloadPresets();
        libImport.push_back(millisecondsOf([&] {
            auto preset = QRVStreamingPreset::initWithContentOfFile(exported);
            preset->decryptWithkey(password.toStdString());
            preset->saveFile();
        }));
        QRVStreamingPreset::initWithContentOfFile(QRVStreamingPreset::locationPath() + "/Bench.plist")
            ->deleteFile();
        controller->reloadPresets();
        panel->path = QString::fromStdString(exported);
        uiImport.push_back(millisecondsOf([&] {
            transfer.importPresets();
            finishKeyringSteps();
        }));
    }
    const double le = median(libExport), ue = median(uiExport), li = median(libImport), ui = median(uiImport);
    std::printf("export of one preset: library %.2f ms, program %.2f ms (overhead %+.2f ms; limit 20 ms)\n",
                le, ue, ue - le);
    std::printf("import of one preset: library %.2f ms, program %.2f ms (overhead %+.2f ms; limit 20 ms); "
                "alerts shown: %d\n",
                li, ui, ui - li, alerts->shown);
    QRVAlertUtilities::setPresenter(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const bool transfer = argc > 1 && std::strcmp(argv[1], "transfer") == 0;
    char pattern[] = "/tmp/sendaro-list-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) {
        return 2;
    }
    setenv("QRV_SYSTEM_SUPPORT_DIR", folder, 1);
    if (!transfer) {
        setenv("DBUS_SESSION_BUS_ADDRESS", startCountingBus(folder).c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int status = 0;
    {
        QApplication app(argc, argv);
        if (transfer) {
            transferFigures(folder);
        } else {
            listFigures();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
