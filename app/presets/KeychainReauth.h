#pragma once

// Asks the user to prove again that they own the keyring before secrets leave it in an export.
class KeychainReauth {
public:
    enum class Result {
        // Go on with the export.
        Proceed,
        // The user dismissed the prompt, or the keyring could only be unlocked again through a
        // prompt that cannot be shown: the export ends silently.
        Cancelled,
    };
    virtual ~KeychainReauth() = default;
    virtual Result reauthenticate() = 0;
};

// The desktop keyring's own password prompt: the library's keychain locks the default collection
// and unlocks it again, and the Secret Service's prompter asks for the password. Only where a prompt
// can be shown (a display and gnome-keyring's system prompter on the session bus): a lock
// that no prompt can undo would leave every program without its secrets.
//
// Only a dismissed prompt, or a default collection that no prompt could unlock again, ends the
// export; any other answer of the keyring goes on to the panel: a home whose login keyring was
// never made (no default collection), a session without a keyring, a failed lock or unlock.
class SecretServiceKeychainReauth final : public KeychainReauth {
public:
    Result reauthenticate() override;

    // Whether a display is there and the system prompter owns or can be started on its name.
    static bool canPrompt();
};
