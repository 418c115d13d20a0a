#include "KeychainBackend.h"

#include "KeyringDeadline.h"
#include "SecretServiceInternal.h"
#include "UnansweredServiceScope.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace qrv::keychain {

const char* const SchemaName = "com.quorvelmedia.qrvkeychain.GenericPassword";

namespace {

// What items are written with: they carry the schema's name (xdg:schema). Searches name no schema
// (see search()).
const SecretSchema* schema() {
    static const SecretSchema s = {
        SchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

using internal::ErrorPtr;
using internal::GObjectPtr;
using internal::HashPtr;

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The items of a search, released together.
class ItemList {
public:
    explicit ItemList(GList* list = nullptr) : list_(list) {}
    ~ItemList() { g_list_free_full(list_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ItemList& operator=(ItemList&& o) noexcept {
        std::swap(list_, o.list_);
        return *this;
    }
    bool empty() const { return list_ == nullptr; }
    GList* get() const { return list_; }
    SecretItem* first() const { return SECRET_ITEM(list_->data); }
    // Drops the items `drop(item)` picks, keeping the others in order.
    template <typename Pick> void removeIf(Pick drop) {
        for (GList* l = list_; l;) {
            GList* next = l->next;
            if (drop(SECRET_ITEM(l->data))) {
                g_object_unref(l->data);
                list_ = g_list_delete_link(list_, l);
            }
            l = next;
        }
    }

private:
    GList* list_;
};

long statusOf(const GError* e) {
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) {
        return StatusLocked;
    }
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        return StatusItemNotFound; // removed between our search and our call
    }
    if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CANCELLED) {
        return StatusUserCanceled;
    }
    if (internal::isServiceMissing(e) || internal::isNoAnswer(e)) {
        return StatusNotAvailable;
    }
    return StatusInternalComponent;
}

Result failure(const ErrorPtr& e) {
    return {statusOf(e.get()), e->message ? e->message : ""};
}

bool validAttribute(const std::string& s) {
    return s.find('\0') == std::string::npos &&
           g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

bool validMatch(const ItemMatch& m) {
    for (const auto* v : {&m.service, &m.account, &m.accessGroup}) {
        if (*v && !validAttribute(**v)) {
            return false;
        }
    }
    return true;
}

// Attributes pointing into `m`; valid while `m` lives.
HashPtr attributesOf(const ItemMatch& m) {
    HashPtr h(g_hash_table_new(g_str_hash, g_str_equal));
    auto put = [&](const char* key, const std::optional<std::string>& v) {
        if (v) {
            g_hash_table_insert(h.get(), const_cast<char*>(key), const_cast<char*>(v->c_str()));
        }
    };
    put("service", m.service);
    put("account", m.account);
    put("access-group", m.accessGroup);
    if (m.synchronizable) {
        g_hash_table_insert(h.get(), const_cast<char*>("synchronizable"),
                            const_cast<char*>(*m.synchronizable ? "true" : "false"));
    }
    return h;
}

// The process's connection to the secret service (libsecret keeps one and hands it out again).
Result connect(GCancellable* bound, GObjectPtr<SecretService>& out) {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, bound, &raw);
    ErrorPtr err(raw);
    if (!service) {
        return {StatusNotAvailable, err ? err->message : "no secret service"};
    }
    out.reset(service);
    return {};
}

// Whose an item found by its attributes is, as far as the keyring lets it be seen.
enum class Owner {
    Ours,
    Unseen, // locked, showing its attributes only hashed: it may be ours
    Another,
};

// An item that carries the library's schema is ours. A locked item may show its attributes only
// hashed, under a stand-in schema (gnome-keyring, for a keyring loaded locked from its file):
// without the plain service and account it was found by, its schema cannot be seen either, and
// it counts as a match. Any other item, unlocked or showing its attributes, is another
// program's, even with our service and account: the library never reads, changes or removes it.
Owner ownerOf(SecretItem* item) {
    HashPtr attrs(secret_item_get_attributes(item));
    auto value = [&](const char* key) {
        return static_cast<const char*>(g_hash_table_lookup(attrs.get(), key));
    };
    const char* schemaName = value("xdg:schema");
    if (schemaName && std::string_view(schemaName) == SchemaName) {
        return Owner::Ours;
    }
    if (secret_item_get_locked(item) && !(value("service") && value("account"))) {
        return Owner::Unseen;
    }
    return Owner::Another;
}

// The items matching `m` that are or may be ours; another program's are left out. The search names
// the attributes alone, not the schema (xdg:schema): a keyring loaded locked from its file
// (gnome-keyring after an automatic log-in or a restart) does not know the schema of a locked
// item, so a search that names it finds nothing where the truth is "locked". Whose an item is, is
// judged on each item found instead.
Result search(SecretService* service, const ItemMatch& m, GCancellable* bound, ItemList& items) {
    auto attrs = attributesOf(m);
    GError* raw = nullptr;
    // Secrets are loaded afterwards, of our item only: never those of another program's items.
    GList* found = secret_service_search_sync(service, nullptr, attrs.get(), SECRET_SEARCH_ALL, bound, &raw);
    ErrorPtr err(raw);
    if (err) {
        g_list_free_full(found, g_object_unref);
        return failure(err);
    }
    items = ItemList(found);
    items.removeIf([](SecretItem* item) { return ownerOf(item) == Owner::Another; });
    return {};
}

bool anyUnseen(const ItemList& items) {
    for (GList* l = items.get(); l; l = l->next) {
        if (ownerOf(SECRET_ITEM(l->data)) == Owner::Unseen) {
            return true;
        }
    }
    return false;
}

// The first item that can be read; none when all are locked.
SecretItem* firstUnlocked(const ItemList& items) {
    for (GList* l = items.get(); l; l = l->next) {
        if (!secret_item_get_locked(SECRET_ITEM(l->data))) {
            return SECRET_ITEM(l->data);
        }
    }
    return nullptr;
}

bool anyLocked(const ItemList& items) {
    for (GList* l = items.get(); l; l = l->next) {
        if (secret_item_get_locked(SECRET_ITEM(l->data))) {
            return true;
        }
    }
    return false;
}

Result locked() {
    return {StatusLocked, "The keyring is locked."};
}

// The checks every call makes before it reaches the keyring; save, fetch and remove name one
// item and so need its service and account.
Result checkMatch(const ItemMatch& m, bool namesOneItem) {
    if (namesOneItem && (!m.service || !m.account)) {
        return {StatusMissingAttribute, "A keychain item needs a service and an account."};
    }
    if (!validMatch(m)) {
        return {StatusParam, "A keychain attribute is not valid UTF-8 text."};
    }
    return {};
}

// What names one secret: its service and account, whatever else the items carry.
ItemMatch named(const ItemMatch& m) {
    return {m.service, m.account, std::nullopt, std::nullopt};
}

// Runs one keyring call, `body(cancellable)`, within the bound: one that the service does not
// answer in time is a service that is not there. Within a scope where the service has not
// answered already, it is not asked again.
template <typename Body> Result bounded(Body body) {
    if (auto known = UnansweredServiceScope::unanswered()) {
        return *known;
    }
    KeyringDeadline deadline;
    Result r = body(deadline.cancellable());
    if (!r.ok() && deadline.expired()) {
        r = {StatusNotAvailable, kKeyringNoAnswerMessage};
    }
    UnansweredServiceScope::note(r);
    return r;
}

// Connects and lists the items matching `m` that are or may be ours.
Result connectAndSearch(const ItemMatch& m, GCancellable* bound, GObjectPtr<SecretService>& service,
                        ItemList& items) {
    if (auto r = connect(bound, service); !r.ok()) {
        return r;
    }
    return search(service.get(), m, bound, items);
}

// Runs the synchronous libsecret call `call(item, bound, &error)` on every item from `first` on,
// stopping at the first error.
template <typename Call> Result forEachItem(GList* first, GCancellable* bound, Call call) {
    for (GList* l = first; l; l = l->next) {
        GError* raw = nullptr;
        call(SECRET_ITEM(l->data), bound, &raw);
        ErrorPtr err(raw);
        if (err) {
            return failure(err);
        }
    }
    return {};
}

const char* contentTypeOf(const Bytes& secret) {
    const auto* p = reinterpret_cast<const char*>(secret.data());
    const bool text = g_utf8_validate(p, static_cast<gssize>(secret.size()), nullptr) &&
                      std::find(secret.begin(), secret.end(), 0) == secret.end();
    return text ? "text/plain" : "application/octet-stream";
}

ValuePtr valueOf(const Bytes& secret) {
    static const char empty[1] = {0};
    const auto* p = secret.empty() ? empty : reinterpret_cast<const char*>(secret.data());
    return ValuePtr(secret_value_new(p, static_cast<gssize>(secret.size()), contentTypeOf(secret)));
}

// The collection new items go to.
Result defaultCollection(SecretService* service, GCancellable* bound, GObjectPtr<SecretCollection>& out) {
    GError* raw = nullptr;
    out.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                               bound, &raw));
    ErrorPtr err(raw);
    if (err) {
        return failure(err);
    }
    if (!out) {
        return {StatusNoSuchKeychain, "The keyring has no default collection."};
    }
    return {};
}

Result connectToDefaultCollection(GCancellable* bound, GObjectPtr<SecretService>& service,
                                  GObjectPtr<SecretCollection>& collection) {
    if (auto r = connect(bound, service); !r.ok()) {
        return r;
    }
    return defaultCollection(service.get(), bound, collection);
}

Result create(SecretService* service, const ItemMatch& m, const std::string& label, const Bytes& secret,
              GCancellable* bound) {
    GObjectPtr<SecretCollection> collection;
    if (auto r = defaultCollection(service, bound, collection); !r.ok()) {
        return r;
    }
    // Unlocking would need the user's password, and so a prompt: that is the asynchronous step's.
    if (secret_collection_get_locked(collection.get())) {
        return locked();
    }
    ItemMatch stored = m;
    if (!stored.synchronizable) {
        stored.synchronizable = false;
    }
    auto attrs = attributesOf(stored);
    auto value = valueOf(secret);
    GError* raw = nullptr;
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attrs.get(),
                                                        label.c_str(), value.get(),
                                                        SECRET_ITEM_CREATE_REPLACE, bound, &raw));
    ErrorPtr err(raw);
    if (!item) {
        return err ? failure(err) : Result{StatusInternalComponent, "The item was not created."};
    }
    return {};
}

// The attribute value of `key` the item carries; empty when it has none.
std::string attributeOf(SecretItem* item, const char* key) {
    HashPtr attrs(secret_item_get_attributes(item));
    const auto* v = static_cast<const char*>(g_hash_table_lookup(attrs.get(), key));
    return v ? v : "";
}

// Gives the item the access group and synchronization state the match sets; those it leaves
// unset keep the item's own.
Result updateAttributes(SecretItem* item, const ItemMatch& m, GCancellable* bound) {
    if (!m.accessGroup && !m.synchronizable) {
        return {};
    }
    ItemMatch wanted = named(m);
    wanted.accessGroup = m.accessGroup;
    if (!wanted.accessGroup) {
        if (auto group = attributeOf(item, "access-group"); !group.empty()) {
            wanted.accessGroup = group;
        }
    }
    wanted.synchronizable = m.synchronizable.value_or(attributeOf(item, "synchronizable") == "true");
    auto attrs = attributesOf(wanted);
    GError* raw = nullptr;
    secret_item_set_attributes_sync(item, schema(), attrs.get(), bound, &raw);
    ErrorPtr err(raw);
    return err ? failure(err) : Result{};
}

} // namespace

Result save(const ItemMatch& match, const std::string& label, const Bytes& secret) {
    if (auto r = checkMatch(match, true); !r.ok()) {
        return r;
    }
    if (!validAttribute(label)) {
        return {StatusParam, "A keychain attribute is not valid UTF-8 text."};
    }
    return bounded([&](GCancellable* bound) -> Result {
        GObjectPtr<SecretService> service;
        ItemList items;
        if (auto r = connectAndSearch(named(match), bound, service, items); !r.ok()) {
            return r;
        }
        if (items.empty()) {
            return create(service.get(), match, label, secret, bound);
        }
        if (anyLocked(items)) {
            return locked();
        }
        // Every item takes the secret first, so that none is left with an older one should a later
        // step fail; then the first becomes the one item and the others go.
        auto value = valueOf(secret);
        if (auto r = forEachItem(items.get(), bound,
                                 [&](SecretItem* item, GCancellable* c, GError** error) {
                                     secret_item_set_secret_sync(item, value.get(), c, error);
                                 });
            !r.ok()) {
            return r;
        }
        if (auto r = updateAttributes(items.first(), match, bound); !r.ok()) {
            return r;
        }
        return forEachItem(items.get()->next, bound, [](SecretItem* item, GCancellable* c, GError** error) {
            secret_item_delete_sync(item, c, error);
        });
    });
}

Result fetch(const ItemMatch& match, Bytes& secret) {
    if (auto r = checkMatch(match, true); !r.ok()) {
        return r;
    }
    // Never secret_password_lookup_sync: on a locked keyring it answers "no secret" without
    // an error, which callers would take for a missing item.
    return bounded([&](GCancellable* bound) -> Result {
        GObjectPtr<SecretService> service;
        ItemList items;
        if (auto r = connectAndSearch(named(match), bound, service, items); !r.ok()) {
            return r;
        }
        if (items.empty()) {
            return {StatusItemNotFound, "The item was not found in the keyring."};
        }
        SecretItem* item = firstUnlocked(items);
        if (!item) {
            return locked();
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) {
            GError* raw = nullptr;
            secret_item_load_secret_sync(item, bound, &raw);
            ErrorPtr err(raw);
            if (err) {
                return failure(err);
            }
            value.reset(secret_item_get_secret(item));
        }
        if (!value) {
            return {StatusInternalComponent, "The keyring gave no secret for the item."};
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        secret.assign(reinterpret_cast<const uint8_t*>(bytes),
                      reinterpret_cast<const uint8_t*>(bytes) + length);
        return {};
    });
}

Result fetchAll(const ItemMatch& match, std::vector<ItemAttributes>& out) {
    out.clear();
    if (auto r = checkMatch(match, false); !r.ok()) {
        return r;
    }
    return bounded([&](GCancellable* bound) -> Result {
        GObjectPtr<SecretService> service;
        ItemList items;
        if (auto r = connectAndSearch(match, bound, service, items); !r.ok()) {
            return r;
        }
        // A list without the items it cannot read would pass for the whole list, or for "not found".
        if (anyUnseen(items)) {
            return locked();
        }
        if (items.empty()) {
            return {StatusItemNotFound, "No matching item was found in the keyring."};
        }
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            ItemAttributes a;
            HashPtr attrs(secret_item_get_attributes(item));
            GHashTableIter it;
            gpointer key = nullptr, value = nullptr;
            g_hash_table_iter_init(&it, attrs.get());
            while (g_hash_table_iter_next(&it, &key, &value)) {
                if (std::string_view(static_cast<const char*>(key)) != "xdg:schema") {
                    a[static_cast<const char*>(key)] = static_cast<const char*>(value);
                }
            }
            gchar* label = secret_item_get_label(item);
            a["label"] = label ? label : "";
            g_free(label);
            out.push_back(std::move(a));
        }
        return {};
    });
}

Result remove(const ItemMatch& match) {
    if (auto r = checkMatch(match, true); !r.ok()) {
        return r;
    }
    // Clearing a locked collection fails without an error, which would read as "not found":
    // look first, and touch nothing unless every match is unlocked.
    return bounded([&](GCancellable* bound) -> Result {
        GObjectPtr<SecretService> service;
        ItemList items;
        if (auto r = connectAndSearch(named(match), bound, service, items); !r.ok()) {
            return r;
        }
        if (items.empty()) {
            return {StatusItemNotFound, "The item was not found in the keyring."};
        }
        if (anyLocked(items)) {
            return locked();
        }
        return forEachItem(items.get(), bound, [](SecretItem* item, GCancellable* c, GError** error) {
            secret_item_delete_sync(item, c, error);
        });
    });
}

Result findDefaultCollection() {
    return bounded([](GCancellable* bound) {
        GObjectPtr<SecretService> service;
        GObjectPtr<SecretCollection> collection;
        return connectToDefaultCollection(bound, service, collection);
    });
}

Result lockDefaultCollection() {
    return bounded([](GCancellable* bound) -> Result {
        GObjectPtr<SecretService> service;
        GObjectPtr<SecretCollection> collection;
        if (auto r = connectToDefaultCollection(bound, service, collection); !r.ok()) {
            return r;
        }
        GList one = {collection.get(), nullptr, nullptr};
        GError* raw = nullptr;
        secret_service_lock_sync(service.get(), &one, bound, nullptr, &raw);
        ErrorPtr err(raw);
        return err ? failure(err) : Result{};
    });
}

} // namespace qrv::keychain
