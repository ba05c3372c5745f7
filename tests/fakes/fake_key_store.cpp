/*
 * Keeps secrets in a map keyed by service and account, with one mutex around every access. The
 * calls of the key store interface obey the scripted failures, while the test's own controls and
 * observations go straight to the map, so a test can set up or inspect items even while reads and
 * stores fail.
 */
#include "fakes/fake_key_store.h"

namespace mervalo::test {

namespace {

// Only these two fields tell items apart, so items that agree in both share one secret.
std::pair<std::string, std::string> attributes_of(platform::KeyStoreItem const& item)
{
    return { item.service, item.account };
}

}

std::expected<std::vector<std::uint8_t>, platform::KeyStoreFailure> FakeKeyStore::read_secret(platform::KeyStoreItem const& item)
{
    std::lock_guard lock(m_mutex);
    // Checked before the lookup, so a scripted failure also hides whether the item exists.
    if (m_read_failure)
        return std::unexpected(*m_read_failure);
    auto const found = m_items.find(attributes_of(item));
    if (found == m_items.end())
        return std::unexpected(platform::KeyStoreFailure::NotFound);
    return found->second;
}

std::expected<void, platform::KeyStoreFailure> FakeKeyStore::store_secret(platform::KeyStoreItem const& item, std::span<std::uint8_t const> secret)
{
    std::lock_guard lock(m_mutex);
    if (m_store_failure)
        return std::unexpected(*m_store_failure);
    // Creates the item or overwrites its old secret; a failed store returns earlier and changes
    // neither the item nor the count.
    m_items[attributes_of(item)].assign(secret.begin(), secret.end());
    ++m_store_count;
    return {};
}

void FakeKeyStore::set_secret(platform::KeyStoreItem const& item, std::vector<std::uint8_t> secret)
{
    std::lock_guard lock(m_mutex);
    // Leaves `m_store_count` alone, so that count covers only successful calls of `store_secret`.
    m_items[attributes_of(item)] = std::move(secret);
}

void FakeKeyStore::remove(platform::KeyStoreItem const& item)
{
    std::lock_guard lock(m_mutex);
    m_items.erase(attributes_of(item));
}

void FakeKeyStore::fail_reads_with(std::optional<platform::KeyStoreFailure> failure)
{
    std::lock_guard lock(m_mutex);
    m_read_failure = failure;
}

void FakeKeyStore::fail_stores_with(std::optional<platform::KeyStoreFailure> failure)
{
    std::lock_guard lock(m_mutex);
    m_store_failure = failure;
}

std::optional<std::vector<std::uint8_t>> FakeKeyStore::secret(platform::KeyStoreItem const& item) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_items.find(attributes_of(item));
    // A missing item gives none, while a stored but empty secret gives an empty vector.
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}

int FakeKeyStore::store_count() const
{
    std::lock_guard lock(m_mutex);
    return m_store_count;
}

}
