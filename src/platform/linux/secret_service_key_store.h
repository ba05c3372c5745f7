#pragma once

#include "platform/key_store.h"

namespace mervalo::platform {

// The user's keyring through the freedesktop Secret Service (GNOME Keyring, KWallet and the
// like): one item per service and account, in the default collection. Calls block until the
// service answers, including any unlock prompt it shows.
class SecretServiceKeyStore final : public KeyStore {
public:
    std::expected<std::vector<std::uint8_t>, KeyStoreFailure> read_secret(KeyStoreItem const&) override;
    std::expected<void, KeyStoreFailure> store_secret(KeyStoreItem const&, std::span<std::uint8_t const> secret) override;
};

}
