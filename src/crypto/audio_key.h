#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "crypto/sealed_blob.h"
#include "error/app_error.h"
#include "platform/key_store.h"

namespace mervalo::crypto {

// The marker file's content, meaning "the key is in the key store"; new session rows carry the
// same text as their key id.
inline constexpr std::string_view kKeyStoreMarker = "keychain-v1";
inline constexpr std::string_view kMarkerFileName = "audio.key";
inline constexpr std::string_view kKeyStoreAccount = "audio-key";

// The key store status codes that the error texts carry: the codes users and support already
// know from the Keychain, for a missing item, a locked or refusing store, and no store at all.
inline constexpr std::int32_t kStatusItemNotFound = -25300;
inline constexpr std::int32_t kStatusLockedOrRefused = -25308;
inline constexpr std::int32_t kStatusStoreUnavailable = -25291;

[[nodiscard]] platform::KeyStoreItem audio_key_item();
[[nodiscard]] std::int32_t key_store_status(platform::KeyStoreFailure);

// Writes the key into the key store item and returns the marker text, or Encryption
// "Keychain set: {status}".
[[nodiscard]] Result<std::string> store_audio_key(platform::KeyStore&, AudioKey const&);

// The installation's key: read from the key store when the data folder's marker says it is
// there, moved there from an older raw key file, or created for a folder without a marker.
// A key found in the key store is never replaced, since it may still seal another folder's data.
// Errors are returned unlogged; start-up reports them in its own dialog.
[[nodiscard]] Result<AudioKey> load_or_create_audio_key(std::filesystem::path const& data_dir, platform::KeyStore&);

}
