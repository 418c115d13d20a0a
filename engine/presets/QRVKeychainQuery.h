#pragma once

#include "Bytes.h"
#include "Error.h"
#include "KeychainBackend.h"
#include "QRVExport.h"

#include <optional>
#include <string>
#include <vector>

// Domain of every keychain error; the same text is exported twice, once for the keychain
// classes and once for the preset layer that hands these errors to the program.
QRV_EXPORT extern const char* const QRVKeyChainErrorDomain;
QRV_EXPORT extern const char* const QRVStreamingPresetErrorKeyChainDomain;

// Whether an item is synchronizable: Any matches both kinds (and adds a non-synchronizable item).
enum class QRVKeychainQuerySynchronizationMode : unsigned { Any = 0, No = 1, Yes = 2 };

// One generic-password item of the keyring: what identifies it, and its secret.
class QRV_EXPORT QRVKeychainQuery {
public:
    using Attributes = qrv::keychain::ItemAttributes;

    const std::optional<std::string>& account() const { return account_; }
    void setAccount(std::optional<std::string> v) { account_ = std::move(v); }
    const std::optional<std::string>& service() const { return service_; }
    void setService(std::optional<std::string> v) { service_ = std::move(v); }
    // Used only when an item is added; the service stands in when it is not set.
    const std::optional<std::string>& label() const { return label_; }
    void setLabel(std::optional<std::string> v) { label_ = std::move(v); }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }
    void setAccessGroup(std::optional<std::string> v) { accessGroup_ = std::move(v); }
    QRVKeychainQuerySynchronizationMode synchronizationMode() const { return synchronizationMode_; }
    void setSynchronizationMode(QRVKeychainQuerySynchronizationMode v) { synchronizationMode_ = v; }
    const std::optional<qrv::Bytes>& passwordData() const { return passwordData_; }
    void setPasswordData(std::optional<qrv::Bytes> v) { passwordData_ = std::move(v); }

    // The secret as UTF-8 text; nullopt when there is none, it is empty or it is not UTF-8.
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);
    // A text kept as an XML property list holding one string; anything else reads as nullopt.
    void setPasswordObject(const std::optional<std::string>& object);
    std::optional<std::string> passwordObject() const;

    // The attributes this query matches on.
    Attributes query() const;

    // Save, fetch and delete name an item by service and account alone. Save leaves one item
    // for them, with this secret, the access group when set and the synchronization state
    // unless Any (an item added without one is not synchronizable).
    bool save(qrv::Error* error = nullptr);
    // Fills passwordData from the item of the service and account.
    bool fetch(qrv::Error* error = nullptr);
    // The attributes of every item matching the set attributes (every item of the library
    // without any).
    std::optional<std::vector<Attributes>> fetchAll(qrv::Error* error = nullptr) const;
    bool deleteItem(qrv::Error* error = nullptr);

    static qrv::Error errorWithCode(long code);
    // Whether the keyring call succeeded; if not, its error (with the keyring's own text where
    // it gave one) goes to `error`.
    static bool report(const qrv::keychain::Result& result, qrv::Error* error);
    static bool isSynchronizationAvailable() { return true; }

private:
    qrv::keychain::ItemMatch match() const;

    std::optional<std::string> account_;
    std::optional<std::string> service_;
    std::optional<std::string> label_;
    std::optional<std::string> accessGroup_;
    QRVKeychainQuerySynchronizationMode synchronizationMode_ = QRVKeychainQuerySynchronizationMode::Any;
    std::optional<qrv::Bytes> passwordData_;
};
