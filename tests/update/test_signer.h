#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/signature.h"

namespace mervalo::test {

// An update-signing key pair made for one test, writing keys and signatures in the signing
// tool's form, as the maker's release step does.
class TestSigner {
public:
    // A fresh key under a random key id, or under the given 8-byte id.
    explicit TestSigner(std::string key_id = {});
    ~TestSigner();
    TestSigner(TestSigner const&) = delete;
    TestSigner& operator=(TestSigner const&) = delete;

    [[nodiscard]] std::string const& key_id() const;
    // The configured form: base64 of the key file's two lines.
    [[nodiscard]] std::string public_key() const;
    // The manifest's form: base64 of the signature file's four lines.
    [[nodiscard]] std::string sign(std::string_view package,
        update::SignedContent = update::SignedContent::Blake2bDigest, std::string_view trusted_comment = "timestamp:1765000000\tfile:mervalo") const;
    // A release's signature, as the release step makes it: the trusted comment names the version
    // and the platform.
    [[nodiscard]] std::string sign_release(std::string_view package, std::string_view version,
        std::string_view platform = update::this_platform()) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

[[nodiscard]] std::string base64(std::string_view bytes);
[[nodiscard]] std::string unbase64(std::string_view text);

}
