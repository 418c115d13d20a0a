#include "QRVKeychainQuery.h"

#include <glib.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>

const char* const QRVKeyChainErrorDomain = "com.quorvelmedia.qrvkeychain";
const char* const QRVStreamingPresetErrorKeyChainDomain = "com.quorvelmedia.qrvkeychain";

namespace {

namespace kc = qrv::keychain;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::string describe(long code) {
    switch (code) {
    case kc::StatusMissingAttribute:
        return "A service, an account or the secret is missing.";
    case kc::StatusItemNotFound:
        return "The item was not found in the keyring.";
    case kc::StatusLocked:
        return "The keyring is locked.";
    case kc::StatusUserCanceled:
        return "The request was cancelled.";
    case kc::StatusNotAvailable:
        return "No keyring service is available.";
    case kc::StatusNoSuchKeychain:
        return "The keyring has no default collection.";
    case kc::StatusParam:
        return "A keychain attribute is not valid UTF-8 text.";
    default:
        return "The keyring failed.";
    }
}

} // namespace

qrv::Error QRVKeychainQuery::errorWithCode(long code) {
    return {QRVKeyChainErrorDomain, code, describe(code), {}};
}

bool QRVKeychainQuery::report(const kc::Result& r, qrv::Error* error) {
    if (r.ok()) {
        return true;
    }
    if (error) {
        *error = errorWithCode(r.status);
        if (!r.message.empty()) {
            error->description = r.message;
        }
    }
    return false;
}

std::optional<std::string> QRVKeychainQuery::password() const {
    if (!passwordData_ || passwordData_->empty()) {
        return std::nullopt;
    }
    std::string text = qrv::stringFromBytes(*passwordData_);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::nullopt;
    }
    return text;
}

void QRVKeychainQuery::setPassword(const std::optional<std::string>& password) {
    passwordData_ = password ? std::optional(qrv::bytesFromString(*password)) : std::nullopt;
}

// An XML property list holding the one string, so the item stays readable by other tools.
void QRVKeychainQuery::setPasswordObject(const std::optional<std::string>& object) {
    if (!object) {
        passwordData_.reset();
        return;
    }
    PlistPtr node(plist_new_string(object->c_str()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    passwordData_ = qrv::Bytes(xml, xml + length);
    plist_to_xml_free(xml);
}

std::optional<std::string> QRVKeychainQuery::passwordObject() const {
    if (!passwordData_ || passwordData_->empty() || passwordData_->size() > UINT32_MAX) {
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(passwordData_->data()),
                      static_cast<uint32_t>(passwordData_->size()), &raw);
    PlistPtr node(raw);
    if (!node || plist_get_node_type(node.get()) != PLIST_STRING) {
        return std::nullopt;
    }
    char* value = nullptr;
    plist_get_string_val(node.get(), &value);
    std::optional<std::string> out;
    if (value) {
        out = value;
    }
    std::free(value);
    return out;
}

kc::ItemMatch QRVKeychainQuery::match() const {
    kc::ItemMatch m{service_, account_, accessGroup_, std::nullopt};
    if (synchronizationMode_ != QRVKeychainQuerySynchronizationMode::Any) {
        m.synchronizable = synchronizationMode_ == QRVKeychainQuerySynchronizationMode::Yes;
    }
    return m;
}

QRVKeychainQuery::Attributes QRVKeychainQuery::query() const {
    Attributes a;
    const auto m = match();
    if (m.service) {
        a["service"] = *m.service;
    }
    if (m.account) {
        a["account"] = *m.account;
    }
    if (m.accessGroup) {
        a["access-group"] = *m.accessGroup;
    }
    if (m.synchronizable) {
        a["synchronizable"] = *m.synchronizable ? "true" : "false";
    }
    return a;
}

bool QRVKeychainQuery::save(qrv::Error* error) {
    if (!service_ || !account_ || !passwordData_) {
        return report({kc::StatusMissingAttribute, {}}, error);
    }
    return report(kc::save(match(), label_.value_or(*service_), *passwordData_), error);
}

bool QRVKeychainQuery::fetch(qrv::Error* error) {
    qrv::Bytes secret;
    if (!report(kc::fetch(match(), secret), error)) {
        return false;
    }
    passwordData_ = std::move(secret);
    return true;
}

std::optional<std::vector<QRVKeychainQuery::Attributes>> QRVKeychainQuery::fetchAll(qrv::Error* error) const {
    std::vector<Attributes> items;
    if (!report(kc::fetchAll(match(), items), error)) {
        return std::nullopt;
    }
    return items;
}

bool QRVKeychainQuery::deleteItem(qrv::Error* error) {
    return report(kc::remove(match()), error);
}
