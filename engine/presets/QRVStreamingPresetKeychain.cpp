#include "QRVStreamingPreset.h"

#include "KeychainBackend.h"
#include "QRVKeychain.h"
#include "SystemLog.h"
#include "UnansweredServiceScope.h"

const char* const QRVKeychainAccountStreamKey = "streamKey";
const char* const QRVKeychainAccountPassword = "serverPassword";
const char* const QRVKeychainAccountAccessToken = "accessToken";
const char* const QRVKeychainAccountRefreshToken = "refreshToken";
const char* const QRVKeychainAccountLogin = "serverLogin";

namespace {

// The secret fields each branch keeps in the keyring, in the order they are written.
std::vector<std::string> secretAccounts(bool accountBranch) {
    if (accountBranch) {
        return {QRVKeychainAccountAccessToken, QRVKeychainAccountRefreshToken};
    }
    return {QRVKeychainAccountPassword, QRVKeychainAccountStreamKey};
}

// Each operation below that asks the keyring about several items holds a scope: a service that
// does not answer the first call is not asked again, so the operation waits one bound, not one
// per item.
using qrv::keychain::UnansweredServiceScope;

} // namespace

std::string QRVStreamingPreset::keychainServiceNamePrefix() {
    return "com.quorvelmedia.Velloria";
}

std::string QRVStreamingPreset::keychainAccessGroup() {
    return "K3V9TQ7WXP.com.quorvelmedia.Velloria";
}

std::string QRVStreamingPreset::keychainServiceName() const {
    return keychainServiceNamePrefix() + "." + uniqueID();
}

std::string QRVStreamingPreset::keychainItemService(const std::string& account) const {
    return keychainServiceName() + "." + account;
}

bool QRVStreamingPreset::storedSecret(const std::string& account, std::optional<std::string>& value,
                                      qrv::Error* error) const {
    qrv::Error e;
    value = QRVKeychain::passwordForService(keychainItemService(account), uniqueID(), &e);
    // An empty item reads as no value without an error; only a failed read is a failure.
    const bool read =
        value || e.code == qrv::keychain::StatusSuccess || e.code == qrv::keychain::StatusItemNotFound;
    if (!read && error) {
        *error = e;
    }
    return read;
}

std::vector<std::string> QRVStreamingPreset::branchSecretAccounts() const {
    return secretAccounts(needsToFetchURL());
}

std::vector<std::string> QRVStreamingPreset::keychainItemAccounts() {
    // Every item that can be named after an identifier, whichever branch wrote it: a preset that
    // goes leaves none of its secrets behind, and the login's former item with them.
    return {QRVKeychainAccountStreamKey, QRVKeychainAccountPassword, QRVKeychainAccountAccessToken,
            QRVKeychainAccountRefreshToken, QRVKeychainAccountLogin};
}

bool QRVStreamingPreset::isOwnedByAnotherUser() const {
    std::lock_guard lock(mutex_);
    return fileOwner_ == FileOwner::AnotherUser || fileOwner_ == FileOwner::Unknown;
}

bool QRVStreamingPreset::keyringClosedLocked() const {
    return fileOwner_ != FileOwner::ThisUser || identifierOthersMayHaveChosen_;
}

bool QRVStreamingPreset::readsThisUsersKeyring() const {
    std::lock_guard lock(mutex_);
    return !keyringClosedLocked() && !copiedFromAnotherUser_;
}

std::optional<qrv::Error> QRVStreamingPreset::saveSettingsInKeychain() {
    return storeSecrets(nullptr);
}

std::optional<qrv::Error> QRVStreamingPreset::storeSecrets(std::vector<StoredSecret>* written) {
    {
        std::lock_guard lock(mutex_);
        if (keyringClosedLocked()) {
            return std::nullopt;
        }
    }
    UnansweredServiceScope scope;
    std::optional<qrv::Error> result;
    for (const auto& account : branchSecretAccounts()) {
        const auto value = secret(account);
        if (!value) {
            continue;
        }
        qrv::Error error;
        if (!QRVKeychain::setPassword(*value, keychainItemService(account), uniqueID(), keychainAccessGroup(),
                                      &error)) {
            // The secret stays in memory, and marked, so nothing stored earlier replaces it.
            result = error;
            continue;
        }
        if (written) {
            written->push_back({account, *value});
        }
        std::lock_guard lock(mutex_);
        auto& slot = secretSlot(account);
        if (slot == value) {
            slot.reset();
        }
        keychainCachedValues_[account] = true;
    }
    // From now on the keyring may hold items of this identifier.
    std::lock_guard lock(mutex_);
    identifierMadeHere_ = false;
    return result;
}

QRVStreamingPreset::StoredItems QRVStreamingPreset::storedItems() const {
    StoredItems items;
    {
        std::lock_guard lock(mutex_);
        if (keyringClosedLocked()) {
            return items;
        }
    }
    UnansweredServiceScope scope;
    for (const auto& account : branchSecretAccounts()) {
        qrv::Error error;
        auto data = QRVKeychain::passwordDataForService(keychainItemService(account), uniqueID(), &error);
        if (data || error.code == qrv::keychain::StatusItemNotFound) {
            items[account] = std::move(data);
        }
    }
    return items;
}

void QRVStreamingPreset::restoreItems(const std::vector<StoredSecret>& written, const StoredItems& before) {
    UnansweredServiceScope scope;
    for (const auto& stored : written) {
        const auto service = keychainItemService(stored.account);
        const auto was = before.find(stored.account);
        if (was == before.end()) {
            continue; // what it held is unknown: better the new secret than none
        }
        qrv::Error error;
        const bool restored = was->second
                                  ? QRVKeychain::setPasswordData(*was->second, service, uniqueID(), &error)
                                  : QRVKeychain::deletePasswordForService(service, uniqueID(), &error);
        if (!restored && error.code != qrv::keychain::StatusItemNotFound) {
            // The item keeps the secret of a save that did not happen; the secret itself stays
            // in memory below, so nothing is lost, but the keyring now differs from the file.
            qrv::systemLog(qrv::LogPriority::Error, "Streaming Preset: Error: Cannot restore keyring item (" +
                                                        service + ") after a failed save - Error: " +
                                                        std::to_string(error.code) + " " + error.description);
        }
        setSecret(stored.account, stored.value);
    }
}

std::optional<qrv::Error> QRVStreamingPreset::loadSecrets() {
    UnansweredServiceScope scope;
    std::optional<qrv::Error> first;
    for (const auto& account : branchSecretAccounts()) {
        qrv::Error error;
        secret(account, &error);
        if (!error.domain.empty() && !first) {
            first = error;
        }
    }
    return first;
}

std::vector<std::string> QRVStreamingPreset::unreadSecrets() const {
    const auto accounts = branchSecretAccounts();
    std::lock_guard lock(mutex_);
    std::vector<std::string> unread;
    if (keyringClosedLocked() || copiedFromAnotherUser_ || identifierMadeHere_) {
        return unread;
    }
    for (const auto& account : accounts) {
        if (!keychainCachedValues_.count(account)) {
            unread.push_back(account);
        }
    }
    return unread;
}

void QRVStreamingPreset::clearKeychainCache() {
    std::lock_guard lock(mutex_);
    for (auto it = keychainCachedValues_.begin(); it != keychainCachedValues_.end();) {
        // A value still in memory did not reach the keyring: it stays the one to use.
        it = secretSlot(it->first) ? std::next(it) : keychainCachedValues_.erase(it);
    }
}

std::optional<qrv::Error> QRVStreamingPreset::deleteKeychainData() {
    {
        // Not on the word of a file others may have changed: its uniqueID may be another preset's.
        std::lock_guard lock(mutex_);
        if (keyringClosedLocked()) {
            return std::nullopt;
        }
    }
    UnansweredServiceScope scope;
    std::optional<qrv::Error> first;
    for (const auto& account : keychainItemAccounts()) {
        // Every item is asked for, whatever is in memory: a locked keyring must not pass for
        // "nothing stored" and leave secrets behind a deleted preset.
        qrv::Error error;
        if (!QRVKeychain::deletePasswordForService(keychainItemService(account), uniqueID(), &error) &&
            error.code != qrv::keychain::StatusItemNotFound && !first) {
            first = error;
        }
    }
    return first;
}

bool QRVStreamingPreset::canRetrieveAuthenticationDataInKeychainWithErrorString(std::string* missing) const {
    std::vector<std::string> needed;
    if (needsToFetchURL()) {
        needed = {QRVKeychainAccountAccessToken};
        if (destination() != "facebook") {
            needed.push_back(QRVKeychainAccountRefreshToken);
        }
    } else if (authLogin()) {
        needed = {QRVKeychainAccountPassword, QRVKeychainAccountStreamKey};
    } else {
        needed = {QRVKeychainAccountStreamKey};
    }
    // A preset of a file others may have changed has only what its file held.
    const bool foreign = [this] {
        std::lock_guard lock(mutex_);
        return keyringClosedLocked();
    }();
    UnansweredServiceScope scope;
    bool all = true;
    for (const auto& account : needed) {
        const auto value = foreign
                               ? secret(account)
                               : QRVKeychain::passwordForService(keychainItemService(account), uniqueID());
        if (!value) {
            all = false;
            if (missing) {
                *missing = account;
            }
        }
    }
    return all;
}
