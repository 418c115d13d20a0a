// Export for a user whose keyring has no default collection yet (a new home, or a second user of
// the machine-wide presets folder), inside with-keyring --no-login-collection: the real keyring
// prompt has nothing to re-authenticate to, and the export goes on to its panel.
#include "KeychainBackend.h"
#include "PresetImportExport.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVKeychain.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString kPrompterService = "org.gnome.keyring.SystemPrompter";

// A prompt can be shown: a display, and the keyring's system prompter owned on the test's bus.
// No prompt is ever started here, so the name needs no object behind it.
class PromptPossible {
public:
    PromptPossible() {
        setenv("DISPLAY", ":97", 1);
        registered_ = QDBusConnection::sessionBus().registerService(kPrompterService);
    }
    ~PromptPossible() {
        unsetenv("DISPLAY");
        if (registered_) {
            QDBusConnection::sessionBus().unregisterService(kPrompterService);
        }
    }
    PromptPossible(const PromptPossible&) = delete;
    PromptPossible& operator=(const PromptPossible&) = delete;

private:
    bool registered_ = false;
};

TEST(FreshKeyringExport, GoesOnToThePanelAndWritesTheFile) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    // What the daemon gives a home without a login keyring: no default collection to lock or
    // unlock.
    qrv::Error error;
    ASSERT_FALSE(QRVKeychain::lockKeychain(&error));
    ASSERT_EQ(error.code, qrv::keychain::StatusNoSuchKeychain) << error.description;
    ASSERT_EQ(qrv::keychain::findDefaultCollection().status, qrv::keychain::StatusNoSuchKeychain);

    for (const bool promptPossible : {false, true}) {
        SCOPED_TRACE(promptPossible ? "a prompt can be shown" : "no prompt can be shown");
        std::optional<PromptPossible> prompt;
        if (promptPossible) {
            prompt.emplace();
        }
        ScopedAlerts alerts;
        QTemporaryDir folder;
        auto panel = std::make_shared<ScriptedFilePanel>();
        PresetImportExport transfer; // with the real keyring prompt
        transfer.setFilePanel(panel);
        panel->scripts.push_back({true, folder.path(), "pw", "pw"});

        transfer.exportPresets({makeListPreset("Fresh", "fresh-key")});
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_EQ(panel->shown.size(), 1u) << "the export ended before its panel";
        EXPECT_EQ(alerts->messages(), QStringList{"Export succeded !"});
        const QString path = folder.filePath("Fresh.plist");
        EXPECT_FALSE(readAll(path).contains("fresh-key"));
        auto file = QRVStreamingPreset::initWithContentOfFile(path.toStdString());
        ASSERT_FALSE(file->loadError());
        EXPECT_TRUE(file->isEncrypted());
        ASSERT_TRUE(file->decryptWithkey("pw"));
        EXPECT_EQ(file->streamKey(), "fresh-key");
    }
}

} // namespace
