#pragma once

// What the presets-list and import/export suites share: a file panel and a keyring prompt
// scripted by the test, an alert presenter that answers from a script, presets that the
// import accepts, and a context menu driven as a right-click does.

#include "AlertPresenter.h"
#include "ExportAccessoryViewController.h"
#include "FilePanel.h"
#include "ImportAccessoryViewController.h"
#include "KeychainReauth.h"
#include "KeyringStepsTestSupport.h"
#include "PresetsArrayController.h"
#include "PresetsTestSupport.h"
#include "PresetsViewController.h"
#include "QRVAlertUtilities.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The keychain alert's words for a change that was taken back or never written, as a user reads
// them (the program's own text, not taken from its code).
inline const QString kKeychainNotSavedText =
    "The preset was not saved: we could not save your password and/or stream key in the Keychain.\n"
    "Make sure that your local keychain is unlocked and try again.";

// The keyring alerts' words for the three things that keep the keyring from the secrets: a keyring
// that is there and refuses (locked, a dismissed prompt), no keyring service in the session, and
// a keyring service that does not answer; as a user reads them.
enum class KeyringCause { Refused, NoService, NoAnswer };

inline QString keyringWhy(KeyringCause cause, const QString& where) {
    switch (cause) {
    case KeyringCause::NoService:
        return ", as there is no keyring service in your session.\n"
               "Start your desktop's keyring service (such as GNOME Keyring), or log in to a desktop "
               "session that runs one, and try again.";
    case KeyringCause::NoAnswer:
        return ", as your keyring did not answer within 5 seconds.\n"
               "Make sure that your desktop's keyring service is running and answers (logging out and in "
               "again restarts it), and try again.";
    case KeyringCause::Refused:
        break;
    }
    return where + ".\nMake sure that your local keychain is unlocked and try again.";
}

// "Error saving your preset": the secrets of a preset that was saved did not reach the keyring.
inline QString keychainSaveFailedText(KeyringCause cause) {
    return "We could not save your password and/or stream key" + keyringWhy(cause, " in the Keychain") +
           "\nYou won't be able to use this Streaming Preset without this.";
}
// "Error saving your preset": the change was not saved at all.
inline QString keychainNotSavedText(KeyringCause cause) {
    return "The preset was not saved: we could not save your password and/or stream key" +
           keyringWhy(cause, " in the Keychain");
}
// "Error: The preset could not be replaced.": what a Replace would delete could not be read.
inline QString keychainNotReplacedText(const QString& name, KeyringCause cause) {
    return "“" + name +
           "” was not replaced, since we could not tell what the import would delete: we could not read its "
           "password and/or stream key" +
           keyringWhy(cause, " from the Keychain");
}
// "Error saving your preset": a preset of an older format could not be brought to the new one.
inline QString keychainMigrationText(KeyringCause cause) {
    return "We could not move the password and/or stream key of a preset saved by an older version into "
           "the Keychain" +
           keyringWhy(cause, "") +
           "\nIts file stays as it was, with everything it held: the preset can still be used, and is "
           "brought to the new format the next time the presets are loaded with the keychain ready.";
}
// "Error deleting the preset": the preset stays, as its secrets could not go.
inline QString keychainDeleteFailedText(KeyringCause cause) {
    return "The preset was kept: we could not delete its password and/or stream key" +
           keyringWhy(cause, " from the Keychain");
}
// "Error: Something went wrong with one or more presets !": a preset left out of an export.
inline QString keychainExportFailedText(const QString& name, KeyringCause cause) {
    return "The preset “" + name + "” was not exported: we could not read its password and/or stream key" +
           keyringWhy(cause, " from the Keychain");
}
// "Error saving your preset": Duplicate made no copy, as the preset's secrets could not be read.
inline QString keychainDuplicateNotMadeText(const QString& name, KeyringCause cause) {
    return "No copy of “" + name + "” was made: we could not read its password and/or stream key" +
           keyringWhy(cause, " from the Keychain");
}
// The delete alert's words for a preset file of another user.
inline QString anotherUsersDeleteText(const QString& name) {
    return "The preset “" + name +
           "” belongs to another user.\nOnly the owner of its file, or an administrator of this computer, "
           "can delete it.";
}

// Types text as one key press (QTest's own typing knows ASCII only).
inline void typeText(QLineEdit* field, const QString& text) {
    if (!text.isEmpty()) {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
    }
}

// One answer of the scripted panel: what the user types and picks.
struct PanelScript {
    bool ok = true;
    std::optional<QString> path;
    QString password;
    QString verify;
};

// Types the script's password into the accessory as a user does (so the accessory recomputes its
// error), asks the panel's check like a click on the confirm button, and gives up (cancel) when
// the check refuses, recording the text the panel would show.
struct ScriptedFilePanel : FilePanel {
    std::deque<PanelScript> scripts;
    std::vector<FilePanelOptions> shown;
    QStringList refusals;
    // The password field's text as the panel saw it, to check that it is cleared afterwards.
    QPointer<ImportAccessoryViewController> lastAccessory;

    FilePanelResult runModal(const FilePanelOptions& options, QWidget* panelAccessory,
                             const Validator& validate) override {
        shown.push_back(options);
        auto* accessory = qobject_cast<ImportAccessoryViewController*>(panelAccessory);
        lastAccessory = accessory;
        PanelScript script = scripts.empty() ? PanelScript{false, std::nullopt, {}, {}} : scripts.front();
        if (!scripts.empty()) {
            scripts.pop_front();
        }
        if (!script.ok) {
            return {};
        }
        typeText(accessory->passwordTextField(), script.password);
        if (auto* exportAccessory = qobject_cast<ExportAccessoryViewController*>(accessory)) {
            typeText(exportAccessory->verifyPasswordTextField(), script.verify);
        }
        if (const auto error = validate(script.path.value_or(QString()))) {
            refusals << QString::fromStdString(error->description);
            return {};
        }
        return {true, script.path, script.path ? QStringList{*script.path} : QStringList{}};
    }
};

// A keyring step that answers from the event loop, as the keyring does, unless cancelled.
struct ScriptedKeyringStep : qrv::keychain::PendingKeyringStep {
    bool pending = true;
    void cancel() override { pending = false; }
    bool isPending() const override { return pending; }
    template <typename Answer> static std::shared_ptr<ScriptedKeyringStep> answerLater(Answer answer) {
        auto step = std::make_shared<ScriptedKeyringStep>();
        QTimer::singleShot(0, [weak = std::weak_ptr<ScriptedKeyringStep>(step), answer] {
            auto live = weak.lock();
            if (live && live->pending) {
                live->pending = false;
                answer();
            }
        });
        return step;
    }
};

struct ScriptedReauth : KeychainReauth {
    Result answer = Result::Proceed;
    int calls = 0;
    std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) override {
        ++calls;
        return ScriptedKeyringStep::answerLater([done, result = answer] { done(result, {}); });
    }
};

struct ShownAlert {
    AlertStyle style;
    QString message;
    QString informative;
    QStringList buttons;
    // Rows of the presets list when the alert came up (-1 when the test gave no list).
    int listedRows = -1;
};

// Records every alert; answers from a queue (1000 = first button when the queue is empty).
struct ScriptedAlerts : AlertPresenter {
    std::vector<ShownAlert> alerts;
    std::deque<int> answers;
    std::function<int()> rows;

    int runModal(const AlertRequest& request) override {
        alerts.push_back(
            {request.style, request.title, request.message, request.buttonTitles, rows ? rows() : -1});
        if (answers.empty()) {
            return AlertFirstButtonReturn;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void presentError(const qrv::Error& error) override {
        alerts.push_back({AlertStyle::Warning, QString::fromStdString(error.description), {}, {}, -1});
    }
    QStringList messages() const {
        QStringList result;
        for (const auto& alert : alerts) {
            result << alert.message;
        }
        return result;
    }
};

struct ScopedAlerts {
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<AlertPresenter> previous = QRVAlertUtilities::setPresenter(alerts);
    ~ScopedAlerts() { QRVAlertUtilities::setPresenter(previous); }
    ScriptedAlerts* operator->() const { return alerts.get(); }
};

// A preset the import accepts: destination, URL, codecs and profile set.
inline std::shared_ptr<QRVStreamingPreset> makeListPreset(const std::string& name,
                                                          std::optional<std::string> key = std::nullopt) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName(name);
    preset->setDestination("custom");
    preset->setUrl(qrv::Url::parse("rtmp://127.0.0.1:1935/live"));
    preset->setStreamKey(std::move(key));
    preset->setVideoCodecName("H.264");
    preset->setVideoEncoderProfileName("H264_Main_AutoLevel");
    preset->setAudioCodecName("AAC");
    return preset;
}

// A version-1.2 file as an older program wrote it, into the test's presets folder: its stream key
// in plain text. Returns the file's text.
inline std::string writeOldPresetWithPlainKey(const std::string& name, const std::string& key) {
    auto preset = makeListPreset(name);
    EXPECT_FALSE(preset->saveFile());
    std::string text = readTestPresetFile(name + ".plist");
    const std::string version = "<real>1.5</real>";
    EXPECT_NE(text.find(version), std::string::npos);
    text.replace(text.find(version), version.size(), "<real>1.2</real>");
    text.replace(text.find("<dict>"), 6, "<dict>\n\t<key>key</key>\n\t<string>" + key + "</string>");
    QFile out(QString::fromStdString(testPresetsFolder() + "/" + name + ".plist"));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.data(), qint64(text.size()));
    return text;
}

// How many items of the keyring hold this secret, whatever their names.
inline int keyringItemsHolding(const std::string& secret) {
    int count = 0;
    for (const auto& item : QRVKeychain::allAccounts().value_or(std::vector<QRVKeychain::Attributes>{})) {
        const auto service = item.find("service");
        const auto account = item.find("account");
        if (service != item.end() && account != item.end() &&
            QRVKeychain::passwordForService(service->second, account->second) == secret) {
            ++count;
        }
    }
    return count;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<std::string> listedNames(const PresetsArrayController& model) {
    std::vector<std::string> names;
    for (const auto& preset : model.arrangedObjects()) {
        names.push_back(preset->name());
    }
    return names;
}

inline QPoint rowCenter(const PresetsViewController& view, int row) {
    return view.tableView()->visualRect(view.presetsArrayController()->index(row, 0)).center();
}

// Right-clicks the table at pos and, while the menu runs, lets inspect look at it and triggers
// the item named identifier (none: the menu is closed).
inline void runContextMenu(PresetsViewController& view, QPoint pos, const QString& identifier,
                           const std::function<void(QMenu*)>& inspect = {}) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        ran = true;
        if (inspect) {
            inspect(menu);
        }
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (!identifier.isEmpty() && action->objectName() == identifier) {
                chosen = action;
            }
        }
        if (chosen && chosen->isEnabled()) {
            chosen->trigger();
        }
        menu->close();
    });
    view.showContextMenu(pos);
    EXPECT_TRUE(ran) << "the context menu did not come up";
}
