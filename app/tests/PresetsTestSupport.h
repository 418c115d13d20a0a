#pragma once

// What the presets-manager suites share: the alert presenter that records instead of showing,
// a delegate that records how the editor sheet ended, and the machine-wide presets folder of
// the test process (a temporary folder set up by PresetsTestMain).

#include "AlertPresenter.h"
#include "EditPresetDelegate.h"
#include "KeyringStepsTestSupport.h"
#include "QRVAlertUtilities.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class QRVStreamingPreset;

struct RecordingAlertPresenter : AlertPresenter {
    std::vector<AlertRequest> alerts;
    std::vector<qrv::Error> errors;
    int runModal(const AlertRequest& request) override {
        alerts.push_back(request);
        return AlertFirstButtonReturn;
    }
    void presentError(const qrv::Error& error) override { errors.push_back(error); }

    QStringList messages() const {
        QStringList result;
        for (const auto& alert : alerts) {
            result << alert.message;
        }
        return result;
    }
};

// Installs a recording presenter for the lifetime of the object.
struct ScopedAlertRecorder {
    std::shared_ptr<RecordingAlertPresenter> presenter = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<AlertPresenter> previous = QRVAlertUtilities::setPresenter(presenter);
    ~ScopedAlertRecorder() { QRVAlertUtilities::setPresenter(previous); }
};

struct RecordingEditDelegate : EditPresetDelegate {
    std::vector<std::shared_ptr<QRVStreamingPreset>> applied;
    int cancels = 0;
    std::function<void(std::shared_ptr<QRVStreamingPreset>)> onApply;
    void didApplyPreset(std::shared_ptr<QRVStreamingPreset> preset) override {
        applied.push_back(preset);
        if (onApply) {
            onApply(preset);
        }
    }
    void didCancelPresetEditing() override { ++cancels; }
};

// The presets folder every preset of the test process is saved in.
std::string testPresetsFolder();
// Removes every file of the presets folder.
void clearTestPresetsFolder();
std::string readTestPresetFile(const std::string& fileName);
bool testPresetFileExists(const std::string& fileName);

// While it lives, the machine-wide support folder lies under a regular file: the presets folder
// cannot be made there and every save fails.
class UnreachablePresetsFolder {
public:
    UnreachablePresetsFolder() {
        QFile blocker(dir_.filePath("file"));
        blocker.open(QIODevice::WriteOnly);
        setenv("QRV_SYSTEM_SUPPORT_DIR", supportPath().toUtf8().constData(), 1);
    }
    ~UnreachablePresetsFolder() { setenv("QRV_SYSTEM_SUPPORT_DIR", saved_.c_str(), 1); }
    UnreachablePresetsFolder(const UnreachablePresetsFolder&) = delete;
    UnreachablePresetsFolder& operator=(const UnreachablePresetsFolder&) = delete;
    // The support folder the saves are refused under.
    QString supportPath() const { return dir_.filePath("file/support"); }

private:
    QTemporaryDir dir_;
    std::string saved_ = std::getenv("QRV_SYSTEM_SUPPORT_DIR");
};

// Pastes text over a field's whole text as the user does: select all, then Ctrl+V.
inline void pasteInto(QLineEdit* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Replaces a field's text with typed keystrokes.
inline void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}
