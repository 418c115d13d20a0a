#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The keyring behind the library's keychain classes: generic-password items of one schema in
// the user's secret service (libsecret over D-Bus). Results are the keychain status codes
// the callers know. Every call is synchronous and bounded: a service that has not answered
// within kKeyringCallBound (5 seconds, all the call's D-Bus round trips together) is one that is
// not there, StatusNotAvailable; so is a D-Bus call that got no reply. Inside an
// UnansweredServiceScope, a service that did not answer is not asked again.
//
// None of these calls ever prompts: a synchronous call may run on a program's main thread, and
// a prompt there would block it until the user answers. A locked item or collection is
// StatusLocked, a keyring without a default collection StatusNoSuchKeychain; making the keyring
// ready (creating or unlocking it) is the asynchronous step of KeyringPrompt.h.
namespace qrv::keychain {

enum Status : long {
    StatusSuccess = 0,
    StatusParam = -50,               // an attribute is not UTF-8 or holds a NUL byte
    StatusUserCanceled = -128,       // the user dismissed a prompt (asynchronous steps only)
    StatusMissingAttribute = -1001,  // service, account or data missing
    StatusLeftLocked = -1002,        // re-authentication locked the collection and the service
                                     // will not ask to unlock it (asynchronous steps only)
    StatusInternalComponent = -2070, // anything the other codes do not name
    StatusNotAvailable = -25291,     // no session bus, no secret service on it, or no answer in time
    StatusNoSuchKeychain = -25294,   // the secret service has no default collection
    StatusItemNotFound = -25300,
    StatusLocked = -25308, // the item or its collection stays locked
};

// Attributes of items. save, fetch and remove name one secret by its service and account alone,
// whatever its access group and synchronization state, so that an item written earlier with
// other flags can neither hide nor outlive a newer one; accessGroup and synchronizable are what
// save writes. fetchAll matches every attribute that is set. An unset attribute matches any value.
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

// The text of a StatusNotAvailable whose service is there but did not answer within the bound
// (5 seconds); every other StatusNotAvailable found no service at all. The two need different
// remedies: this text is how callers tell them apart.
QRV_EXPORT extern const char* const kKeyringNoAnswerMessage;

// One item as a listing sees it: its attributes ("service", "account", "access-group",
// "synchronizable") and "label".
using ItemAttributes = std::map<std::string, std::string>;

// The schema name every item of the library carries. An item is the library's when it shows this
// schema: items of other programs, even under the same service and account, are never read,
// changed, removed or listed. Items are found by their attributes, not by the schema, because a
// keyring loaded locked from its file (gnome-keyring after an automatic log-in or a restart of its
// daemon) shows a locked item only by hashed attributes under a stand-in schema: such an item,
// whose schema cannot be seen, counts as a match, and so as locked. A locked match is always
// StatusLocked, never StatusItemNotFound.
QRV_EXPORT extern const char* const SchemaName;

// Leaves exactly one item for the service and account, holding the secret: the first existing
// one takes the secret and the access group and synchronization state the match sets (those it
// leaves unset keep their value), and any other item of that service and account is removed.
// Without one, adds an item to the default collection (label as given, an unset synchronizable
// attribute stored as false). Nothing changes unless every such item is unlocked.
QRV_EXPORT Result save(const ItemMatch& match, const std::string& label, const Bytes& secret);
// The secret of the item of the service and account (of one that is unlocked, where there are
// several); StatusLocked when every match is locked.
QRV_EXPORT Result fetch(const ItemMatch& match, Bytes& secret);
// The attributes of every matching item, a locked one included when it shows them; no match is
// StatusItemNotFound. A match that shows its attributes only hashed makes it StatusLocked: a
// list without it would pass for the whole list, or for "not found".
QRV_EXPORT Result fetchAll(const ItemMatch& match, std::vector<ItemAttributes>& items);
// Deletes every item of the service and account; nothing happens unless all of them are
// unlocked.
QRV_EXPORT Result remove(const ItemMatch& match);

// Whether the secret service answers and has a default collection: StatusNoSuchKeychain in a
// home whose login keyring was never made. Changes nothing.
QRV_EXPORT Result findDefaultCollection();
// Locks the default collection: its secrets stay, and reading them needs the user's keyring
// password again (the asynchronous step of KeyringPrompt.h asks for it).
QRV_EXPORT Result lockDefaultCollection();

} // namespace qrv::keychain
