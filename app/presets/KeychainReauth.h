#pragma once

#include "KeyringPrompt.h"

#include <functional>
#include <memory>

// Asks the user to prove again that they own the keyring before secrets leave it in an export.
// Asynchronous: the answer comes once through the handler on the main thread's event loop, never
// after the returned step was cancelled.
class KeychainReauth {
public:
    enum class Result {
        // Go on with the export.
        Proceed,
        // The user dismissed the prompt, or no prompt can be shown here (the keyring is then not
        // locked first): the export ends silently.
        Cancelled,
        // The keyring was locked for the prompt, and the keyring will not ask to unlock it: the
        // user is told how to unlock it, and the export ends.
        LeftLocked,
    };
    // The keyring's own answer comes beside what it means for the export: where it could not be
    // reached (none in the session, or none that answered), the export's own keyring calls fail
    // at once with that answer instead of asking again.
    using Handler = std::function<void(Result, const qrv::keychain::Result& answer)>;
    virtual ~KeychainReauth() = default;
    virtual std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) = 0;
};

// The keyring's own Lock and Unlock of its default collection, each provider with its own prompt.
//
// Only a dismissed prompt, a session where no prompt can be shown, or a collection locked for the
// prompt that the keyring then will not unlock ends the export; any other answer of the keyring
// goes on to the panel: a home whose login keyring was never made (nothing to re-authenticate
// to), a session without a keyring, a lock the keyring refused (the keyring as it was).
class SecretServiceKeychainReauth final : public KeychainReauth {
public:
    std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) override;

    // What an answer of the keyring means for the export.
    static Result resultFor(const qrv::keychain::Result& answer);
};
