/*
 * Settles which key a data folder uses, from what its marker file holds. With no marker, the key
 * comes from the key store or is created. A marker of exactly 32 bytes is itself a raw key and is
 * moved into the store, and any other content sends the reader to the store. Wherever a key has to
 * be stored, that happens before the marker is written, so an interrupted run leaves either no
 * marker or the old key file, and the next start can carry on from there.
 */
#include "crypto/audio_key.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app_info.h"
#include "crypto/random.h"
#include "fs/private_files.h"
#include "log/log.h"

namespace mervalo::crypto {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::crypto";

// The default argument reads errno at the moment of the call. A caller that must close a
// descriptor first saves the number and passes it in.
std::unexpected<AppError> os_failure(int error_number = errno)
{
    return std::unexpected(storage_error_from_io({ error_number, std::generic_category() }));
}

// The number lets a locked store be told from an absent one: LockedOrRefused gives "Keychain get:
// -25308".
std::unexpected<AppError> key_store_read_failure(platform::KeyStoreFailure failure)
{
    return std::unexpected(AppError::encryption(fmt::format("Keychain get: {}", key_store_status(failure))));
}

// Only a missing file counts as "no marker". Other errors are returned, since taking an unreadable
// folder for a fresh one could lead to a new key.
Result<bool> marker_exists(std::filesystem::path const& marker)
{
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link counts as present and the
    // later read fails instead of a key being created.
    auto const status = std::filesystem::symlink_status(marker, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(storage_error_from_io(error));
    return std::filesystem::exists(status);
}

Result<std::vector<std::uint8_t>> read_whole_file(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return os_failure();
    std::vector<std::uint8_t> content;
    std::array<std::uint8_t, 256> buffer {};
    for (;;) {
        auto const count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // close may change errno, so the read's own error is kept first.
            int const error_number = errno;
            ::close(fd);
            return os_failure(error_number);
        }
        if (count == 0)
            break;
        content.insert(content.end(), buffer.begin(), buffer.begin() + count);
    }
    ::close(fd);
    return content;
}

// Written whole under a temporary name and then renamed, so the marker is never seen half-written.
Result<void> write_marker(std::filesystem::path const& marker, std::string_view text)
{
    // The temporary file sits beside the marker, so the rename stays within one file system and
    // replaces the old marker in one step.
    auto temporary = marker;
    temporary += ".tmp";
    int const fd = fs::open_private(temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return os_failure();
    while (!text.empty()) {
        auto const written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            int const error_number = errno;
            ::close(fd);
            return os_failure(error_number);
        }
        // A write may take only part of the text; the loop goes on with what is left.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // close can report a delayed write error, so it is checked before the rename puts the file in
    // the marker's place.
    if (::close(fd) != 0)
        return os_failure();
    if (::rename(temporary.c_str(), marker.c_str()) != 0)
        return os_failure();
    return {};
}

// Length is the only test: 32 bytes make a key, while the 11 bytes of "keychain-v1" do not, which
// is how a raw key file is told from a marker.
std::optional<AudioKey> as_key(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() != kAudioKeyBytes)
        return std::nullopt;
    AudioKey key;
    std::ranges::copy(bytes, key.bytes.begin());
    return key;
}

// A data folder without a marker: a fresh installation, or a folder emptied or chosen anew.
Result<AudioKey> adopt_or_create_key(std::filesystem::path const& marker, platform::KeyStore& store)
{
    auto stored = store.read_secret(audio_key_item());
    // Only NotFound may lead on to a new key. A locked store may well hold one, and storing
    // another would replace it.
    if (!stored && stored.error() != platform::KeyStoreFailure::NotFound)
        return key_store_read_failure(stored.error());
    if (stored) {
        if (auto const key = as_key(*stored)) {
            // The stored key may still seal another data folder's chunks and secure settings.
            TRY(write_marker(marker, kKeyStoreMarker));
            log::info(kLogTarget, "audio_key_reused");
            return *key;
        }
    }

    AudioKey key;
    fill_random(key.bytes);
    // If the marker write after this fails, the next start finds no marker but does find this key
    // in the store, and adopts it.
    auto const marker_text = TRY(store_audio_key(store, key));
    TRY(write_marker(marker, marker_text));
    log::info(kLogTarget, "audio_key_created");
    return key;
}

// An older installation kept the raw key in the marker file; it moves into the key store.
Result<AudioKey> move_key_file_to_store(std::filesystem::path const& marker, AudioKey const& file_key, platform::KeyStore& store)
{
    auto const stored = store.read_secret(audio_key_item());
    if (!stored && stored.error() != platform::KeyStoreFailure::NotFound)
        return key_store_read_failure(stored.error());
    // A stored item of the wrong length counts as no key, so the file's key is stored in its
    // place.
    auto const stored_key = stored ? as_key(*stored) : std::nullopt;
    if (stored_key && *stored_key != file_key) {
        // The key store already holds the key of another data folder; replacing it would make
        // that folder's data unreadable, so this folder keeps its key file.
        log::warn(kLogTarget, "audio_key_file_kept reason=key_store_holds_another_key");
        return file_key;
    }
    // The same key may already be there, for instance when an earlier run stored it but could not
    // write the marker; then only the marker remains to be written.
    if (!stored_key)
        TRY(store_audio_key(store, file_key));
    // This replaces the raw key on disk, so it must come after the store is known to hold the key.
    TRY(write_marker(marker, kKeyStoreMarker));
    return file_key;
}

}

platform::KeyStoreItem audio_key_item()
{
    return { std::string(kAppIdentifier), std::string(kKeyStoreAccount) };
}

std::int32_t key_store_status(platform::KeyStoreFailure failure)
{
    switch (failure) {
    case platform::KeyStoreFailure::NotFound: return kStatusItemNotFound;
    case platform::KeyStoreFailure::LockedOrRefused: return kStatusLockedOrRefused;
    case platform::KeyStoreFailure::Unavailable: return kStatusStoreUnavailable;
    }
    return kStatusStoreUnavailable;
}

Result<std::string> store_audio_key(platform::KeyStore& store, AudioKey const& key)
{
    if (auto const stored = store.store_secret(audio_key_item(), key.bytes); !stored)
        return std::unexpected(AppError::encryption(fmt::format("Keychain set: {}", key_store_status(stored.error()))));
    return std::string(kKeyStoreMarker);
}

Result<AudioKey> load_or_create_audio_key(std::filesystem::path const& data_dir, platform::KeyStore& store)
{
    auto const marker = data_dir / kMarkerFileName;
    if (!TRY(marker_exists(marker)))
        return adopt_or_create_key(marker, store);

    auto const content = TRY(read_whole_file(marker));
    if (auto const file_key = as_key(content))
        return move_key_file_to_store(marker, *file_key, store);

    // Here NotFound is an error too: the marker says a key exists, and a fresh one could not open
    // what the old one sealed.
    auto const stored = store.read_secret(audio_key_item());
    if (!stored)
        return key_store_read_failure(stored.error());
    auto const key = as_key(*stored);
    if (!key)
        return std::unexpected(AppError::encryption("stored key has the wrong length"));
    return *key;
}

}
