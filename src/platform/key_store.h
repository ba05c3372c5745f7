#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mervalo::platform {

// One secret item of the user's key store, found by its two attributes.
struct KeyStoreItem {
    std::string service;
    std::string account;
};

// Why the key store could not answer. A missing item is told apart from a store that is
// locked or refused the request, since only the first may lead to a new secret.
enum class KeyStoreFailure : std::uint8_t {
    NotFound,
    LockedOrRefused,
    Unavailable,
};

// The operating system's store of secrets (the Secret Service on Linux).
class KeyStore {
public:
    virtual ~KeyStore() = default;

    // The item's secret bytes.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, KeyStoreFailure> read_secret(KeyStoreItem const&) = 0;
    // Adds the item, or replaces the secret of the item with the same attributes.
    [[nodiscard]] virtual std::expected<void, KeyStoreFailure> store_secret(KeyStoreItem const&, std::span<std::uint8_t const> secret) = 0;
};

}
