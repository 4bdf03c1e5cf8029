// The record's item in the freedesktop Secret Service, through libsecret's synchronous API.

#include "signin/store.hpp"

#include "signin/text.hpp"

#include <lorvane/build_settings.hpp>

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <cwrap/secret.hpp>
#include <libsecret/secret.h>

#include <memory>

namespace signin {

namespace {

constexpr const char* ITEM_LABEL = "Kovra shared sign-in";

// A search's items; the list owns a reference to each. An empty list is null.
using ItemList = cwrap::GObjectList;

bool empty(const ItemList& list)
{
    return !list;
}

// The schema of the record's item. The schema's name is not matched on lookups, so items that
// other clients stored with the same attributes but without it are found too.
const SecretSchema* item_schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = build_settings::SIGNIN_SERVICE_NAME.data();
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "username", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { "target", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &schema;
}

enum class Attributes { WithTarget, ServiceAndUser };

cwrap::GUnique<GHashTable> attributes_for(const SigninContext& context, Attributes which)
{
    // The table borrows the strings; the context outlives every use of it.
    cwrap::GUnique<GHashTable> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(context.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("username"), const_cast<char*>(context.user.c_str()));
    if (which == Attributes::WithTarget)
        g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>("default"));
    return table;
}

// The credential-store entry: a connection to the Secret Service. An absent session bus or Secret
// Service is an error here, never an empty store. The session that carries secrets (its key
// exchange costs more than the searches) is opened by with_session, only once a secret is read or
// written, so a lookup that finds nothing never pays for it.
std::expected<cwrap::GRef<SecretService>, std::string> vault_entry(const SigninContext& context)
{
    if (context.service.empty() || context.user.empty())
        return std::unexpected("the record's service and user names must not be empty");
    cwrap::GUnique<GError> error;
    auto service = cwrap::GRef<SecretService>::adopt(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, cwrap::GErrorOut(error)));
    if (!service)
        return std::unexpected(cwrap::message_or(error, "the Secret Service cannot be reached"));
    return service;
}

// Opens the service's secret-carrying session unless it is open already.
std::expected<void, std::string> with_session(SecretService* service)
{
    cwrap::GUnique<GError> error;
    if (!secret_service_ensure_session_sync(service, nullptr, cwrap::GErrorOut(error)))
        return std::unexpected(cwrap::message_or(error, "the Secret Service cannot be reached"));
    return {};
}

// Searches every collection, locked ones included, asking the service to unlock what it finds.
std::expected<ItemList, std::string> search(SecretService* service, const SigninContext& context, Attributes which)
{
    const auto attributes = attributes_for(context, which);
    cwrap::GUnique<GError> error;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    ItemList items(
        secret_service_search_sync(service, item_schema(), attributes.get(), flags, nullptr, cwrap::GErrorOut(error)));
    if (error)
        return std::unexpected(cwrap::message_or(error, {}));
    return items;
}

// A dismissed unlock prompt leaves an item locked without reporting an error; that is a failure.
std::expected<void, std::string> require_unlocked(const ItemList& list)
{
    for (GList* node = list.get(); node; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data)))
            return std::unexpected("the collection that holds the record is locked");
    }
    return {};
}

// The collection behind the "default" alias; null when the service has none yet.
std::expected<cwrap::GRef<SecretCollection>, std::string> default_collection(SecretService* service)
{
    cwrap::GUnique<GError> error;
    auto collection = cwrap::GRef<SecretCollection>::adopt(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, cwrap::GErrorOut(error)));
    if (error)
        return std::unexpected(cwrap::message_or(error, {}));
    return collection;
}

// When no item was found, whether that can be trusted: a locked default collection (where the
// record is written) may hide its items from a search, depending on the provider, so it makes
// the answer a failure rather than "no record".
std::expected<void, std::string> require_default_collection_unlocked(SecretService* service)
{
    const auto collection = default_collection(service);
    if (!collection)
        return std::unexpected(collection.error());
    if (*collection && secret_collection_get_locked(collection->get()))
        return std::unexpected("the default collection is locked");
    return {};
}

// The item whose secret the reader uses: the one modified last.
SecretItem* newest(const ItemList& list)
{
    SecretItem* best = nullptr;
    for (GList* node = list.get(); node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        if (!best || secret_item_get_modified(item) > secret_item_get_modified(best))
            best = item;
    }
    return best;
}

cwrap::GUnique<SecretValue> text_value(std::string_view text)
{
    return cwrap::GUnique<SecretValue>(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
}

// Creates the item in the default collection, which must be unlocked (or be unlocked now).
std::expected<void, std::string> create_item(SecretService* service, const SigninContext& context, std::string_view text)
{
    const auto attributes = attributes_for(context, Attributes::WithTarget);
    const auto value = text_value(text);
    if (auto session = with_session(service); !session)
        return session;

    auto found = default_collection(service);
    if (!found)
        return std::unexpected(std::move(found.error()));
    const cwrap::GRef<SecretCollection> collection = std::move(*found);

    if (!collection) {
        // No default collection yet: let the service create one as it sees fit.
        cwrap::GUnique<GError> error;
        const gboolean stored = secret_service_store_sync(service, item_schema(), attributes.get(),
            SECRET_COLLECTION_DEFAULT, ITEM_LABEL, value.get(), nullptr, cwrap::GErrorOut(error));
        if (!stored)
            return std::unexpected(cwrap::message_or(error, "the Secret Service did not store the record"));
        return {};
    }

    if (secret_collection_get_locked(collection.get())) {
        // The list borrows the collection.
        cwrap::GUnique<GList> objects(g_list_append(nullptr, collection.get()));
        cwrap::GUnique<GError> error;
        secret_service_unlock_sync(service, objects.get(), nullptr, nullptr, cwrap::GErrorOut(error));
        if (error)
            return std::unexpected(cwrap::message_or(error, {}));
        if (secret_collection_get_locked(collection.get()))
            return std::unexpected("the default collection is locked");
    }

    cwrap::GUnique<GError> error;
    auto item = cwrap::GRef<SecretItem>::adopt(secret_item_create_sync(collection.get(), item_schema(),
        attributes.get(), ITEM_LABEL, value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, cwrap::GErrorOut(error)));
    if (!item)
        return std::unexpected(cwrap::message_or(error, "the Secret Service did not store the record"));
    return {};
}

} // namespace

RecordReadResult read_shared_record(const SigninContext& context)
{
    auto service = vault_entry(context);
    if (!service)
        return RecordFailed { std::move(service.error()) };

    auto found = search(service->get(), context, Attributes::WithTarget);
    if (found && empty(*found))
        found = search(service->get(), context, Attributes::ServiceAndUser);
    if (!found)
        return RecordFailed { std::move(found.error()) };
    if (empty(*found)) {
        if (auto unlocked = require_default_collection_unlocked(service->get()); !unlocked)
            return RecordFailed { std::move(unlocked.error()) };
        return RecordNone {};
    }
    if (auto unlocked = require_unlocked(*found); !unlocked)
        return RecordFailed { std::move(unlocked.error()) };

    SecretItem* item = newest(*found);
    if (auto session = with_session(service->get()); !session)
        return RecordFailed { std::move(session.error()) };
    cwrap::GUnique<GError> error;
    if (!secret_item_load_secret_sync(item, nullptr, cwrap::GErrorOut(error)))
        return RecordFailed { cwrap::message_or(error, "the record's secret could not be loaded") };
    cwrap::GUnique<SecretValue> value(secret_item_get_secret(item));
    if (!value)
        return RecordFailed { "the record's secret could not be loaded" };

    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    const std::string_view text(bytes ? bytes : "", bytes ? length : 0);
    if (!is_utf8(text))
        return RecordFailed { "the record's secret is not UTF-8 text" };
    if (auto record = parse_shared_record(text))
        return RecordFound { std::move(*record) };
    return RecordNone {};
}

std::expected<void, std::string> write_shared_record(const SigninContext& context, std::string_view stored_form)
{
    auto service = vault_entry(context);
    if (!service)
        return std::unexpected(std::move(service.error()));

    const auto found = search(service->get(), context, Attributes::WithTarget);
    if (!found)
        return std::unexpected(found.error());
    if (empty(*found))
        return create_item(service->get(), context, stored_form);
    if (auto unlocked = require_unlocked(*found); !unlocked)
        return unlocked;

    // Replace the secret of every item that carries the three attributes, so no stale copy stays.
    const auto value = text_value(stored_form);
    if (auto session = with_session(service->get()); !session)
        return session;
    for (GList* node = found->get(); node; node = node->next) {
        cwrap::GUnique<GError> error;
        if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), value.get(), nullptr, cwrap::GErrorOut(error)))
            return std::unexpected(cwrap::message_or(error, "the Secret Service did not store the record"));
    }
    return {};
}

std::expected<void, std::string> delete_shared_record(const SigninContext& context)
{
    auto service = vault_entry(context);
    if (!service)
        return std::unexpected(std::move(service.error()));

    const auto found = search(service->get(), context, Attributes::ServiceAndUser);
    if (!found)
        return std::unexpected(found.error());
    if (empty(*found))
        return require_default_collection_unlocked(service->get());
    if (auto unlocked = require_unlocked(*found); !unlocked)
        return unlocked;
    for (GList* node = found->get(); node; node = node->next) {
        cwrap::GUnique<GError> error;
        if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, cwrap::GErrorOut(error)))
            return std::unexpected(cwrap::message_or(error, "the Secret Service did not delete the record"));
    }
    return {};
}

} // namespace signin
