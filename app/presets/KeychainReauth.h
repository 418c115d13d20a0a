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
        // The user dismissed the prompt, or the keyring could only be unlocked again through a
        // prompt that cannot be shown: the export ends silently.
        Cancelled,
    };
    using Handler = std::function<void(Result)>;
    virtual ~KeychainReauth() = default;
    virtual std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) = 0;
};

// The keyring's own Lock and Unlock of its default collection, each provider with its own prompt.
//
// Only a dismissed prompt, or a collection that no prompt could unlock again (interaction
// required: no display, or the service refuses to prompt), ends the export; any other answer of
// the keyring goes on to the panel: a home whose login keyring was never made (nothing to
// re-authenticate to), a session without a keyring, a failed lock.
class SecretServiceKeychainReauth final : public KeychainReauth {
public:
    std::shared_ptr<qrv::keychain::PendingKeyringStep> reauthenticate(Handler done) override;

    // What an answer of the keyring means for the export.
    static Result resultFor(const qrv::keychain::Result& answer);
};
