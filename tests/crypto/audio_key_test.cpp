/*
 * Drives load_or_create_audio_key against a temporary folder and a fake key store, and pins down
 * which of the two decides the key. A test arranges the marker file and the stored item, loads,
 * and then compares the returned key or error with what is left in the store and in the marker.
 * gtest builds a new fixture for each test, so folder and store start over; within one test they
 * are shared, which lets a second load see what the first left behind. The store's count of writes
 * tells a key that was read from one that was stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "crypto/audio_key.h"
#include "fakes/fake_key_store.h"
#include "support/temp_dir.h"

namespace mervalo::crypto {
namespace {

using platform::KeyStoreFailure;

std::vector<std::uint8_t> bytes_filled_with(std::uint8_t value, std::size_t count = kAudioKeyBytes)
{
    return std::vector<std::uint8_t>(count, value);
}

std::vector<std::uint8_t> bytes_of(AudioKey const& key)
{
    return { key.bytes.begin(), key.bytes.end() };
}

class AudioKeyTest : public testing::Test {
protected:
    std::filesystem::path marker() const { return m_data_dir / "audio.key"; }

    void write_marker(std::vector<std::uint8_t> const& content) const
    {
        // The temporary stream is closed at the end of this statement, so a load right after it
        // reads the full content. Opening truncates, so a short marker fully replaces a longer
        // one.
        std::ofstream(marker(), std::ios::binary).write(reinterpret_cast<char const*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    void write_marker(std::string_view text) const { write_marker(std::vector<std::uint8_t>(text.begin(), text.end())); }

    std::string marker_text() const
    {
        std::ifstream file(marker(), std::ios::binary);
        // A file that cannot be opened reads as an empty string, so an absent marker shows up as a
        // failed comparison and not as an exception.
        return { std::istreambuf_iterator<char>(file), {} };
    }

    Result<AudioKey> load() { return load_or_create_audio_key(m_data_dir.path(), m_store); }

    void expect_encryption_error(Result<AudioKey> const& result, std::string_view text) const
    {
        // Stops before error() is asked of a result that holds a key. It leaves only this helper;
        // the calling test goes on.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), ErrorKind::Encryption);
        EXPECT_EQ(result.error().text(), text);
    }

    test::TempDir m_data_dir;
    test::FakeKeyStore m_store;
};

TEST_F(AudioKeyTest, FreshFolderCreatesAKeyAndItsPrivateMarker)
{
    auto const key = load();
    ASSERT_TRUE(key.has_value());

    EXPECT_EQ(m_store.secret(audio_key_item()), bytes_of(*key));
    EXPECT_EQ(marker_text(), "keychain-v1");
    EXPECT_FALSE(std::filesystem::exists(m_data_dir / "audio.key.tmp"));
    struct stat info {};
    ASSERT_EQ(::stat(marker().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // This load finds a marker and takes the other path: same key, and the store count stays at
    // the 1 from the first load.
    auto const again = load();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *key);
    EXPECT_EQ(m_store.store_count(), 1);
}

TEST_F(AudioKeyTest, TheItemUsesTheApplicationsServiceAndAccount)
{
    EXPECT_EQ(audio_key_item().service, "il.mervalo.desktop");
    EXPECT_EQ(audio_key_item().account, "audio-key");
}

TEST_F(AudioKeyTest, FolderWithoutMarkerKeepsTheKeyTheStoreAlreadyHolds)
{
    // The stored key may seal another data folder's chunks: it must survive a new folder.
    m_store.set_secret(audio_key_item(), bytes_filled_with(0x5a));

    auto const key = load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(bytes_of(*key), bytes_filled_with(0x5a));
    // set_secret is not counted as a store, so zero means that load() itself wrote nothing.
    EXPECT_EQ(m_store.store_count(), 0);
    EXPECT_EQ(marker_text(), "keychain-v1");
}

TEST_F(AudioKeyTest, FolderWithoutMarkerReplacesAStoredItemThatCannotBeAKey)
{
    // Without a marker, an item of the wrong length is replaced. With a marker the same 16 bytes
    // are an error, as the table in MarkerReadsTheStoredKey shows.
    m_store.set_secret(audio_key_item(), bytes_filled_with(1, 16));

    auto const key = load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(m_store.secret(audio_key_item()), bytes_of(*key));
    EXPECT_EQ(marker_text(), "keychain-v1");
}

TEST_F(AudioKeyTest, FolderWithoutMarkerAndAStoreThatDoesNotAnswer)
{
    struct Row {
        std::string_view why;
        std::optional<KeyStoreFailure> read_failure;
        std::optional<KeyStoreFailure> store_failure;
        std::string_view text;
    };
    Row const rows[] = {
        { "a locked store may hold a key: nothing is created", KeyStoreFailure::LockedOrRefused, std::nullopt, "Keychain get: -25308" },
        { "no store running", KeyStoreFailure::Unavailable, std::nullopt, "Keychain get: -25291" },
        { "the new key cannot be stored", std::nullopt, KeyStoreFailure::LockedOrRefused, "Keychain set: -25308" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row sets both failures, because the store is shared: the nullopt of the third row
        // makes reads work again, so the load gets as far as storing a new key and fails there.
        m_store.fail_reads_with(row.read_failure);
        m_store.fail_stores_with(row.store_failure);
        expect_encryption_error(load(), row.text);
        EXPECT_FALSE(std::filesystem::exists(marker()));
        EXPECT_EQ(m_store.store_count(), 0);
    }
}

TEST_F(AudioKeyTest, OlderKeyFileMovesIntoTheStore)
{
    // A file of exactly kAudioKeyBytes bytes is taken as the key itself, not as a marker.
    write_marker(bytes_filled_with(0x33));

    auto const key = load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(bytes_of(*key), bytes_filled_with(0x33));
    EXPECT_EQ(m_store.secret(audio_key_item()), bytes_filled_with(0x33));
    EXPECT_EQ(marker_text(), "keychain-v1");
    EXPECT_FALSE(std::filesystem::exists(m_data_dir / "audio.key.tmp"));

    auto const again = load();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *key);
}

TEST_F(AudioKeyTest, OlderKeyFileAlreadyInTheStoreOnlyRewritesTheMarker)
{
    write_marker(bytes_filled_with(0x33));
    m_store.set_secret(audio_key_item(), bytes_filled_with(0x33));

    ASSERT_TRUE(load().has_value());
    EXPECT_EQ(m_store.store_count(), 0);
    EXPECT_EQ(marker_text(), "keychain-v1");
}

TEST_F(AudioKeyTest, OlderKeyFileBesideAnotherStoredKeyLeavesBothAlone)
{
    write_marker(bytes_filled_with(0x33));
    m_store.set_secret(audio_key_item(), bytes_filled_with(0x44));

    auto const key = load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(bytes_of(*key), bytes_filled_with(0x33));
    EXPECT_EQ(m_store.secret(audio_key_item()), bytes_filled_with(0x44));
    // The 11 characters of "keychain-v1" would give another size, so this shows the file still
    // holds its key.
    EXPECT_EQ(marker_text().size(), kAudioKeyBytes);
}

TEST_F(AudioKeyTest, MarkerReadsTheStoredKey)
{
    struct Row {
        std::string_view why;
        std::string_view marker;
        std::optional<std::vector<std::uint8_t>> stored;
        std::optional<KeyStoreFailure> read_failure;
        // Unset means the load must succeed and return `stored`, so such a row has to set `stored`
        // too.
        std::optional<std::string_view> error;
    };
    Row const rows[] = {
        { "the usual marker", "keychain-v1", bytes_filled_with(0x21), std::nullopt, std::nullopt },
        { "any text that is not a key counts as the marker", "something", bytes_filled_with(0x21), std::nullopt, std::nullopt },
        { "item deleted behind the marker: no new key", "keychain-v1", std::nullopt, std::nullopt, "Keychain get: -25300" },
        { "store locked", "keychain-v1", bytes_filled_with(0x21), KeyStoreFailure::LockedOrRefused, "Keychain get: -25308" },
        { "an item of 16 bytes", "keychain-v1", bytes_filled_with(0x21, 16), std::nullopt, "stored key has the wrong length" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        write_marker(row.marker);
        // Clears what the row before left. The third row stores nothing and would otherwise find
        // the 0x21 key of the second.
        m_store.remove(audio_key_item());
        if (row.stored)
            m_store.set_secret(audio_key_item(), *row.stored);
        m_store.fail_reads_with(row.read_failure);

        auto const key = load();
        if (row.error) {
            expect_encryption_error(key, *row.error);
        } else {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(bytes_of(*key), *row.stored);
        }
        // Holds for failing and succeeding rows alike: once a marker exists, loading neither
        // stores a key nor rewrites the marker, even when its text is "something".
        EXPECT_EQ(m_store.store_count(), 0);
        EXPECT_EQ(marker_text(), row.marker);
    }
}

TEST_F(AudioKeyTest, MarkerThatCannotBeExaminedCreatesNothing)
{
    // A path below a plain file fails with "not a directory" instead of "not found", so it must
    // not pass for a fresh folder, where a key would be created.
    auto const not_a_folder = m_data_dir / "plain-file";
    std::ofstream(not_a_folder) << "x";

    auto const key = load_or_create_audio_key(not_a_folder, m_store);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind(), ErrorKind::Storage);
    EXPECT_EQ(key.error().text(), "not a directory");
    EXPECT_EQ(m_store.store_count(), 0);
}

}
}
