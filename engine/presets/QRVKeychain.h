#pragma once

#include "QRVKeychainQuery.h"

// One-call access to generic-password items: each operation fills a new query and runs it.
// The error out-parameter is optional everywhere. No operation prompts: a locked keyring fails
// with StatusLocked (-25308), one without a default collection with StatusNoSuchKeychain (-25294)
// where an item would be added.
class QRV_EXPORT QRVKeychain {
public:
    using Attributes = QRVKeychainQuery::Attributes;
    using Text = std::optional<std::string>;

    // nullopt when the item is absent (or on any other failure, reported through error).
    static Text passwordForService(const Text& service, const Text& account, qrv::Error* error = nullptr);
    static std::optional<qrv::Bytes> passwordDataForService(const Text& service, const Text& account,
                                                            qrv::Error* error = nullptr);
    static bool deletePasswordForService(const Text& service, const Text& account,
                                         qrv::Error* error = nullptr);
    static bool setPassword(const Text& password, const Text& service, const Text& account,
                            qrv::Error* error = nullptr);
    // Writes a synchronizable item in the access group.
    static bool setPassword(const Text& password, const Text& service, const Text& account,
                            const Text& accessGroup, qrv::Error* error = nullptr);
    static bool setPasswordData(const std::optional<qrv::Bytes>& password, const Text& service,
                                const Text& account, qrv::Error* error = nullptr);
    static std::optional<std::vector<Attributes>> allAccounts(qrv::Error* error = nullptr);
    static std::optional<std::vector<Attributes>> accountsForService(const Text& service,
                                                                     qrv::Error* error = nullptr);
    // Locks the user's keyring, so that its secrets need the keyring password again; unlocking
    // asks the user, which only the asynchronous step of KeyringPrompt.h does.
    static bool lockKeychain(qrv::Error* error = nullptr);
};
