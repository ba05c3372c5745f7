#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/key_store.h"

namespace mervalo::test {

// An in-memory key store; tests set its items and make it fail.
class FakeKeyStore final : public platform::KeyStore {
public:
    std::expected<std::vector<std::uint8_t>, platform::KeyStoreFailure> read_secret(platform::KeyStoreItem const&) override;
    std::expected<void, platform::KeyStoreFailure> store_secret(platform::KeyStoreItem const&, std::span<std::uint8_t const> secret) override;

    // Controls.
    void set_secret(platform::KeyStoreItem const&, std::vector<std::uint8_t> secret);
    void remove(platform::KeyStoreItem const&);
    // Every later read or store fails so, until cleared with std::nullopt.
    void fail_reads_with(std::optional<platform::KeyStoreFailure>);
    void fail_stores_with(std::optional<platform::KeyStoreFailure>);

    // Observations.
    std::optional<std::vector<std::uint8_t>> secret(platform::KeyStoreItem const&) const;
    int store_count() const;

private:
    using Attributes = std::pair<std::string, std::string>;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::map<Attributes, std::vector<std::uint8_t>> m_items;
    std::optional<platform::KeyStoreFailure> m_read_failure;
    std::optional<platform::KeyStoreFailure> m_store_failure;
    int m_store_count { 0 };
};

}
