#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The keyring behind the library's keychain classes: generic-password items of one schema in
// the user's secret service (libsecret over D-Bus). Results are the keychain status codes
// the callers know; every call is synchronous and bounded by the D-Bus timeout.
namespace qrv::keychain {

enum Status : long {
    StatusSuccess = 0,
    StatusParam = -50,               // an attribute is not UTF-8 or holds a NUL byte
    StatusUserCanceled = -128,       // the user dismissed an unlock prompt
    StatusMissingAttribute = -1001,  // service, account or data missing
    StatusInternalComponent = -2070, // anything the other codes do not name
    StatusNotAvailable = -25291,     // no session bus or no secret service on it
    StatusNoSuchKeychain = -25294,   // the secret service has no default collection
    StatusItemNotFound = -25300,
    StatusLocked = -25308, // the item or its collection stays locked
};

// Attributes that select items. An unset attribute matches any value.
struct ItemMatch {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> accessGroup;
    std::optional<bool> synchronizable;
};

struct Result {
    long status = StatusSuccess;
    std::string message; // the keyring's own text; never holds a secret
    bool ok() const { return status == StatusSuccess; }
};

// One item as a listing sees it: its attributes ("service", "account", "access-group",
// "synchronizable") and "label".
using ItemAttributes = std::map<std::string, std::string>;

// The schema name every item of the library carries; listings match it, so items of other
// programs never show.
QRV_EXPORT extern const char* const SchemaName;

// Puts the secret into every matching item; adds one item to the default collection when none
// matches (an unset synchronizable attribute is stored as false).
QRV_EXPORT Result save(const ItemMatch& match, const std::string& label, const Bytes& secret);
// The secret of the first matching item.
QRV_EXPORT Result fetch(const ItemMatch& match, Bytes& secret);
// The attributes of every matching item; no match is StatusItemNotFound.
QRV_EXPORT Result fetchAll(const ItemMatch& match, std::vector<ItemAttributes>& items);
// Deletes every matching item; nothing happens unless all of them are unlocked.
QRV_EXPORT Result remove(const ItemMatch& match);

// Whether the secret service answers and has a default collection: StatusNoSuchKeychain in a
// home whose login keyring was never made. Changes nothing and never prompts.
QRV_EXPORT Result findDefaultCollection();
// Locks the default collection: its secrets stay, and reading them needs the user's keyring
// password again.
QRV_EXPORT Result lockDefaultCollection();
// Unlocks the default collection; the secret service asks the user for the keyring password
// where it can show a prompt. A dismissed prompt is StatusUserCanceled.
QRV_EXPORT Result unlockDefaultCollection();

} // namespace qrv::keychain
