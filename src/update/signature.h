#pragma once

// Update packages are signed in the form of the minisign tool: an Ed25519 key with an 8-byte
// key id, and a detached signature over the package (or over its BLAKE2b-512 digest) followed
// by a trusted comment that a second signature covers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::update {

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct PublicKey {
    KeyId key_id;
    std::array<std::uint8_t, 32> key;
};

enum class SignedContent {
    WholeFile,    // "Ed": the signature covers the package's bytes
    Blake2bDigest, // "ED": it covers the package's BLAKE2b-512 digest, so large files stream
};

struct PackageSignature {
    SignedContent content;
    KeyId key_id;
    Ed25519Signature signature;
    std::string trusted_comment;
    // Covers the signature followed by the trusted comment.
    Ed25519Signature comment_signature;
};

// The configured key: standard base64 of the key file's two lines (comment, key). A key that
// does not read is the Encryption error "invalid update public key: ...".
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view encoded);

// A manifest's signature: standard base64 of the signature file's four lines. One that does
// not read is the Encryption error "invalid update signature: ...".
[[nodiscard]] Result<PackageSignature> parse_signature(std::string_view encoded);

// Checks, without the package, that the key made the signature and signed its trusted comment;
// a mismatch is the Encryption error "update signature mismatch: ...".
[[nodiscard]] Result<void> verify_trusted_comment(PackageSignature const&, PublicKey const&);

// Reads the package and checks both signatures with the key; any mismatch, or a signature made
// by another key, is the Encryption error "update signature mismatch: ...".
[[nodiscard]] Result<void> verify_package(std::filesystem::path const& package, PackageSignature const&, PublicKey const&);

// The value of a "name:value" field of the trusted comment, whose fields the signing tool
// separates with tabs (spaces are read too); none when the comment has no such field.
[[nodiscard]] std::optional<std::string_view> trusted_comment_field(PackageSignature const&, std::string_view name);

}
