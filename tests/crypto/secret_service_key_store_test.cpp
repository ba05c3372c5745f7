#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "crypto/audio_key.h"
#include "platform/linux/secret_service_key_store.h"
#include "support/temp_dir.h"
#include "util/uuid.h"

extern char** environ;

// These tests talk to a real Secret Service: the private, throwaway keyring that
// scripts/services/keyring.sh starts on its own session bus. Without it they are skipped, so a
// developer's own keyring is never touched.
namespace mervalo::platform {
namespace {

constexpr char const* kChildDataDirVariable = "MERVALO_KEYRING_CHILD_DATA_DIR";
constexpr char const* kChildOutputVariable = "MERVALO_KEYRING_CHILD_OUTPUT";

std::string hex_of(std::span<std::uint8_t const> bytes)
{
    std::string hex;
    for (auto const byte : bytes)
        hex += fmt::format("{:02x}", byte);
    return hex;
}

// The second and third processes of the persistence test: this binary started again with the
// variables below loads the audio key once, writes it out as hex and leaves before any test runs.
// _exit skips the leak report of libraries that keep their connection until the process ends.
int const kChildRun = [] {
    char const* data_dir = std::getenv(kChildDataDirVariable);
    char const* output = std::getenv(kChildOutputVariable);
    if (!data_dir || !output)
        return 0;
    SecretServiceKeyStore store;
    auto const key = crypto::load_or_create_audio_key(data_dir, store);
    if (!key)
        ::_exit(2);
    std::ofstream(output) << hex_of(key->bytes);
    ::_exit(0);
}();

bool keyring_available()
{
    return std::getenv("MERVALO_TEST_KEYRING") != nullptr;
}

// Runs this test binary again as a separate process that loads the key from the data folder.
std::string load_key_in_another_process(std::filesystem::path const& data_dir, std::filesystem::path const& output)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(fmt::format("{}={}", kChildDataDirVariable, data_dir.string()));
    environment.push_back(fmt::format("{}={}", kChildOutputVariable, output.string()));
    std::vector<char*> environment_pointers;
    for (auto& entry : environment)
        environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);

    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* arguments[] = { program.data(), nullptr };
    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment_pointers.data()), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::ifstream file(output);
    return { std::istreambuf_iterator<char>(file), {} };
}

TEST(SecretServiceKeyStore, AudioKeyOutlivesTheProcessThatCreatedIt)
{
    if (!keyring_available())
        GTEST_SKIP() << "no private test keyring on this bus";
    test::TempDir data_dir;

    auto const first = load_key_in_another_process(data_dir.path(), data_dir / "first");
    auto const second = load_key_in_another_process(data_dir.path(), data_dir / "second");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first, second);

    std::ifstream marker(data_dir / "audio.key");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "keychain-v1");

    SecretServiceKeyStore store;
    auto const stored = store.read_secret(crypto::audio_key_item());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(hex_of(*stored), first);
}

TEST(SecretServiceKeyStore, StoresReplacesAndReadsAnItem)
{
    if (!keyring_available())
        GTEST_SKIP() << "no private test keyring on this bus";
    SecretServiceKeyStore store;
    KeyStoreItem const item { "il.mervalo.desktop.test", Uuid::random().to_string() };

    auto const missing = store.read_secret(item);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), KeyStoreFailure::NotFound);

    std::vector<std::uint8_t> const first(32, 0x11);
    // Bytes a text secret could not carry: a zero and a byte that is not UTF-8.
    std::vector<std::uint8_t> const second { 0x00, 0xff, 0x10, 0x00, 0x80 };
    ASSERT_TRUE(store.store_secret(item, first).has_value());
    EXPECT_EQ(store.read_secret(item), first);
    ASSERT_TRUE(store.store_secret(item, second).has_value());
    EXPECT_EQ(store.read_secret(item), second);

    KeyStoreItem const other_account { item.service, Uuid::random().to_string() };
    EXPECT_FALSE(store.read_secret(other_account).has_value());
}

}
}
