/*
 * Reads and writes secrets as byte strings through libsecret, each found by its service and
 * account. Both operations use the same schema and attribute pair, so a stored secret is found
 * again by the same item. Library errors pass through one function that logs them and sorts them
 * into failures the caller can tell apart. The calls are synchronous and may wait for an unlock
 * prompt, so the calling thread can block.
 */
#include "platform/linux/secret_service_key_store.h"

#include <memory>

#include <libsecret/secret.h>

#include "app_info.h"
#include "log/log.h"
#include "util/c_deleter.h"

namespace mervalo::platform {

namespace {

constexpr std::string_view kKeyStoreTarget = "mervalo_lib::key_store";

// Items are found by service and account alone, like a generic password, whichever schema
// name stored them.
SecretSchema const kSchema = {
    "il.mervalo.desktop.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

using ErrorHandle = std::unique_ptr<GError, CDeleter<g_error_free>>;
using ValueHandle = std::unique_ptr<SecretValue, CDeleter<secret_value_unref>>;

void free_item_list(GList* items)
{
    // Frees the list nodes and also drops the reference held on each item; freeing the nodes alone
    // would leak the items.
    g_list_free_full(items, g_object_unref);
}
using ItemList = std::unique_ptr<GList, CDeleter<free_item_list>>;

KeyStoreFailure failure_of(GError const& error, std::string_view operation)
{
    // The message names D-Bus objects and errors, never the secret.
    log::warn(kKeyStoreTarget, "key_store_failed operation={} error={}", operation, error.message);
    // Both domain and code must match: a D-Bus access denial gives LockedOrRefused, while an
    // unknown D-Bus service matches none of these and gives Unavailable.
    bool const refused = g_error_matches(&error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)
        || g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(&error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)
        || g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
    return refused ? KeyStoreFailure::LockedOrRefused : KeyStoreFailure::Unavailable;
}

}

std::expected<std::vector<std::uint8_t>, KeyStoreFailure> SecretServiceKeyStore::read_secret(KeyStoreItem const& item)
{
    // A search rather than a plain lookup tells an item that stays locked (its unlock prompt
    // was dismissed) from an item that does not exist.
    GError* raw_error = nullptr;
    ItemList const items(secret_password_search_sync(&kSchema, SECRET_SEARCH_UNLOCK, nullptr, &raw_error,
        "service", item.service.c_str(), "account", item.account.c_str(), nullptr));
    ErrorHandle const search_error(raw_error);
    if (search_error)
        return std::unexpected(failure_of(*search_error, "search"));
    if (!items)
        return std::unexpected(KeyStoreFailure::NotFound);

    // Reads only the first match. raw_error is still null here, as GLib requires, because a search
    // error would have returned above.
    ValueHandle const value(secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items->data), nullptr, &raw_error));
    ErrorHandle const read_error(raw_error);
    if (read_error)
        return std::unexpected(failure_of(*read_error, "read"));
    // The item exists but yielded no secret and no error, so this is not NotFound.
    if (!value)
        return std::unexpected(KeyStoreFailure::LockedOrRefused);
    gsize length = 0;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(secret_value_get(value.get(), &length));
    // The bytes belong to value, so they are copied out before it is released. Using length rather
    // than a terminator keeps zero bytes within the secret.
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::expected<void, KeyStoreFailure> SecretServiceKeyStore::store_secret(KeyStoreItem const& item, std::span<std::uint8_t const> secret)
{
    ValueHandle const value(secret_value_new(reinterpret_cast<gchar const*>(secret.data()), static_cast<gssize>(secret.size()),
        "application/octet-stream"));
    auto const label = fmt::format("{} ({})", kProductName, item.account);
    GError* raw_error = nullptr;
    // Stores into the default collection, replacing an item with the same attributes.
    gboolean const stored = secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
        nullptr, &raw_error, "service", item.service.c_str(), "account", item.account.c_str(), nullptr);
    ErrorHandle const error(raw_error);
    // Tested before the stored flag, which is also false on an error: the other order would skip
    // the log and report every failure as LockedOrRefused.
    if (error)
        return std::unexpected(failure_of(*error, "store"));
    if (!stored)
        return std::unexpected(KeyStoreFailure::LockedOrRefused);
    return {};
}

}
