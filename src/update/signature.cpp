/*
 * Turns the base64 texts of a minisign-style public key and detached signature into fixed-size
 * structures, and checks a trusted comment and a package file against them with OpenSSL's Ed25519.
 * Both parsers decode the outer base64, split the result into lines and decode the key or
 * signature lines again. The trusted comment can be checked without the package, and the package
 * check repeats that step before it reads the file. Looking up a field of the comment verifies
 * nothing, so callers check the comment before they rely on its values. No state is kept between
 * calls.
 */
#include "update/signature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/c_deleter.h"

namespace mervalo::update {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, CDeleter<EVP_PKEY_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, CDeleter<EVP_MD_CTX_free>>;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kReadPiece = 64 * 1024;

// Accepts standard base64 wrapped over several lines: line breaks and spaces are dropped first. An
// empty text, or a length that is not a multiple of four, gives none.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    std::string compact;
    std::ranges::copy_if(text, std::back_inserter(compact), [](char c) { return c != '\n' && c != '\r' && c != ' '; });
    if (compact.empty() || compact.size() % 4 != 0)
        return std::nullopt;
    // Four characters become three bytes, padding included, so this is the room that
    // EVP_DecodeBlock needs.
    std::vector<std::uint8_t> bytes(compact.size() / 4 * 3);
    int const decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<unsigned char const*>(compact.data()), static_cast<int>(compact.size()));
    if (decoded < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t const padding = compact.ends_with("==") ? 2 : compact.ends_with('=') ? 1 : 0;
    // Cutting the padding restores the true length that the parsers compare: 100 characters ending
    // in one '=' decode to 75 bytes and leave 74.
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return bytes;
}

// The lines of a key or signature file, without their line endings.
std::vector<std::string_view> file_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // The views point into the text, so the caller must keep it alive while using them. A line
    // break at the very end adds no empty line, but blank lines in between are kept and count.
    while (!text.empty()) {
        std::size_t const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
    }
    return lines;
}

// Copies the first N bytes and ignores the rest. The source must hold at least N, because first(N)
// does not report a shorter one; the parsers test the decoded sizes beforehand.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, std::span<std::uint8_t const> source)
{
    std::ranges::copy(source.first(N), target.begin());
}

bool ed25519_verifies(PublicKey const& key, Ed25519Signature const& signature, std::span<std::uint8_t const> message)
{
    Pkey const pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    DigestContext const context(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named, and the message goes in with one call
    // instead of in pieces. A failed setup counts as not verified.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// Feeds the file to `take` piece by piece.
Result<void> read_file(std::filesystem::path const& path, auto take)
{
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(storage_error_from_io({ errno, std::generic_category() }));
    std::vector<std::uint8_t> buffer(kReadPiece);
    for (;;) {
        ssize_t const read = ::read(descriptor, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            // The error is saved before close, which may overwrite errno.
            std::error_code const error(errno, std::generic_category());
            ::close(descriptor);
            return fail(storage_error_from_io(error));
        }
        if (read == 0)
            break;
        take(std::span<std::uint8_t const>(buffer.data(), static_cast<std::size_t>(read)));
    }
    ::close(descriptor);
    return {};
}

// What the package signature covers: the whole file, or its BLAKE2b-512 digest.
Result<std::vector<std::uint8_t>> signed_message(std::filesystem::path const& package, SignedContent content)
{
    std::vector<std::uint8_t> message;
    if (content == SignedContent::WholeFile) {
        // The one-call check needs the whole message, so this form holds the entire package in
        // memory; the digest form below keeps one read buffer at a time.
        TRY(read_file(package, [&](std::span<std::uint8_t const> piece) { message.insert(message.end(), piece.begin(), piece.end()); }));
        return message;
    }
    DigestContext const context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
        return fail(AppError::encryption("update signature mismatch: BLAKE2b-512 is not available"));
    TRY(read_file(package, [&](std::span<std::uint8_t const> piece) { EVP_DigestUpdate(context.get(), piece.data(), piece.size()); }));
    // Starts at OpenSSL's largest digest size and shrinks to the length reported, which is 64
    // bytes for BLAKE2b-512.
    message.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), message.data(), &length) != 1)
        return fail(AppError::encryption("update signature mismatch: the package digest failed"));
    message.resize(length);
    return message;
}

Result<void> signature_mismatch(std::string_view why)
{
    return fail(AppError::encryption(fmt::format("update signature mismatch: {}", why)));
}

}

Result<PublicKey> parse_public_key(std::string_view encoded)
{
    auto const invalid = [](std::string_view why) { return fail(AppError::encryption(fmt::format("invalid update public key: {}", why))); };
    auto const text = decode_base64(encoded);
    if (!text)
        return invalid("not base64");
    auto const lines = file_lines({ reinterpret_cast<char const*>(text->data()), text->size() });
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return invalid("expected a comment line and a key line");
    auto const key = decode_base64(lines[1]);
    // The 42 bytes are two algorithm letters, the 8-byte key id and the 32-byte key, hence the
    // offsets 2 and 10 below.
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
        return invalid("the key line is not an Ed25519 key");
    PublicKey parsed;
    copy_into(parsed.key_id, std::span(*key).subspan(2));
    copy_into(parsed.key, std::span(*key).subspan(10));
    return parsed;
}

Result<PackageSignature> parse_signature(std::string_view encoded)
{
    auto const invalid = [](std::string_view why) { return fail(AppError::encryption(fmt::format("invalid update signature: {}", why))); };
    auto const text = decode_base64(encoded);
    if (!text)
        return invalid("not base64");
    auto const lines = file_lines({ reinterpret_cast<char const*>(text->data()), text->size() });
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return invalid("expected four lines: comment, signature, trusted comment, comment signature");
    auto const signature = decode_base64(lines[1]);
    auto const comment_signature = decode_base64(lines[3]);
    // The 74 bytes are two algorithm letters, the 8-byte key id and the 64-byte signature; the
    // comment's signature is the bare 64 bytes. These checks keep the copies below in range.
    if (!signature || signature->size() != 74 || !comment_signature || comment_signature->size() != 64)
        return invalid("a signature line has the wrong length");
    std::string_view const algorithm(reinterpret_cast<char const*>(signature->data()), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return invalid("unknown signature algorithm");

    PackageSignature parsed;
    parsed.content = algorithm == "ED" ? SignedContent::Blake2bDigest : SignedContent::WholeFile;
    copy_into(parsed.key_id, std::span(*signature).subspan(2));
    copy_into(parsed.signature, std::span(*signature).subspan(10));
    // The prefix is cut off because the comment's signature covers just the text after it. Copying
    // lets the result outlive the decoded text that the lines point into.
    parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    copy_into(parsed.comment_signature, std::span(*comment_signature));
    return parsed;
}

Result<void> verify_trusted_comment(PackageSignature const& signature, PublicKey const& key)
{
    // Neither signature covers the key id, so equal ids prove nothing by themselves; the check
    // gives a clearer message before the real one below.
    if (signature.key_id != key.key_id)
        return signature_mismatch("signed with another key");
    // Joining the package signature and the comment ties the two together: a comment taken from
    // another package's signature fails here.
    std::vector<std::uint8_t> commented(signature.signature.begin(), signature.signature.end());
    commented.insert(commented.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verifies(key, signature.comment_signature, commented))
        return signature_mismatch("the trusted comment does not match its signature");
    return {};
}

Result<void> verify_package(std::filesystem::path const& package, PackageSignature const& signature, PublicKey const& key)
{
    // Comes first because it needs no file access, so a wrong key is refused before a large
    // package is read.
    TRY(verify_trusted_comment(signature, key));
    auto const message = TRY(signed_message(package, signature.content));
    if (!ed25519_verifies(key, signature.signature, message))
        return signature_mismatch("the package does not match its signature");
    return {};
}

std::optional<std::string_view> trusted_comment_field(PackageSignature const& signature, std::string_view name)
{
    // The first matching field wins, and the returned view points into the signature's trusted
    // comment, so it must not outlive that object.
    std::string_view rest = signature.trusted_comment;
    while (!rest.empty()) {
        std::size_t const end = rest.find_first_of("\t ");
        std::string_view const field = rest.substr(0, end);
        // The length test keeps the index in range, and the colon test stops "version" from
        // matching "versions:1". In "platform:linux-x86_64 version:0.1.53" the name "version"
        // gives "0.1.53"; a bare "version:" gives an empty value, not none.
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return std::nullopt;
}

}
