/*
 * Checks package signatures end to end: a signer made for the test produces key and signature
 * texts, which are parsed and then verified against a package file on disk. The fixture chains
 * these steps and passes on the first error. Further tests break the texts themselves to check the
 * parsers alone, and read named fields from the signed comment. Malformed text and a failed match
 * are told apart by the start of the error message.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "test_signer.h"
#include "update/signature.h"

namespace mervalo::update {
namespace {

using test::TestSigner;

constexpr std::string_view kPackage = "#!/bin/sh\necho 'Mervalo 0.1.53'\n";

class PackageSignatureTest : public ::testing::Test {
protected:
    std::filesystem::path write_package(std::string_view bytes)
    {
        // The name is fixed, so each call overwrites the package of the call before; a test can
        // verify many packages in one folder, one after another.
        auto const path = m_folder / "package";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    Result<void> verify(std::string_view package, std::string const& signature, std::string const& key)
    {
        // TRY returns a parse error to the caller, so a failed result can come from the key, the
        // signature or the package check. Tests that care which one must look at the error text.
        auto const parsed_key = TRY(parse_public_key(key));
        auto const parsed_signature = TRY(parse_signature(signature));
        return verify_package(write_package(package), parsed_signature, parsed_key);
    }

    TestSigner m_signer;
    test::TempDir m_folder;
};

TEST_F(PackageSignatureTest, AcceptsBothSignedFormsOfTheRightPackage)
{
    // The signature covers either the package's BLAKE2b digest or its full bytes, and the same key
    // must verify both.
    for (auto const content : { SignedContent::Blake2bDigest, SignedContent::WholeFile }) {
        SCOPED_TRACE(static_cast<int>(content));
        EXPECT_TRUE(verify(kPackage, m_signer.sign(kPackage, content), m_signer.public_key()));
    }
}

TEST_F(PackageSignatureTest, RefusesWhatTheKeyDidNotSign)
{
    TestSigner const other;
    std::string const good = m_signer.sign(kPackage);
    // The signature file with its trusted comment changed after signing.
    std::string relabelled = test::unbase64(good);
    // Both names are 12 characters, so the file keeps its layout and still parses. Only the second
    // signature, which covers the comment, can expose the change.
    relabelled.replace(relabelled.find("file:mervalo"), 12, "file:mervalx");

    struct Case {
        std::string_view why;
        std::string package;
        std::string signature;
        std::string key;
    };
    // All texts here are well formed, so each row gets past parsing and has to fail in the
    // verification itself. The rows change the package, the signature, the signing key or the
    // comment one at a time.
    Case const cases[] = {
        { "one byte of the package changed", std::string(kPackage).replace(10, 1, "X"), good, m_signer.public_key() },
        { "a byte added to the package", std::string(kPackage) + "\n", good, m_signer.public_key() },
        { "the signature of another package", std::string(kPackage), m_signer.sign("another package"), m_signer.public_key() },
        { "whole-file signature of another package", std::string(kPackage), m_signer.sign("x", SignedContent::WholeFile), m_signer.public_key() },
        { "signed by another key", std::string(kPackage), other.sign(kPackage), m_signer.public_key() },
        { "trusted comment changed", std::string(kPackage), test::base64(relabelled), m_signer.public_key() },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        auto const verified = verify(row.package, row.signature, row.key);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().kind(), ErrorKind::Encryption);
        EXPECT_TRUE(verified.error().text().starts_with("update signature mismatch")) << verified.error().text();
    }
}

TEST_F(PackageSignatureTest, AnotherKeyUnderTheSameIdStillFails)
{
    // The key id only names the key; the signature itself must check.
    TestSigner const impostor(m_signer.key_id());
    // With equal ids a comparison of ids would pass, leaving only the signature check to refuse
    // the package.
    EXPECT_FALSE(verify(kPackage, impostor.sign(kPackage), m_signer.public_key()));
}

TEST(UpdateKeyText, RefusesMalformedKeysAndSignatures)
{
    TestSigner const signer;
    struct Case {
        std::string_view why;
        std::string text;
    };
    // A valid key line holds 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key. The
    // wrong-length row has 10. In the last row substr(39) drops the signer's whole comment line
    // with its newline, so a good key line follows a bad comment.
    Case const keys[] = {
        { "empty", "" },
        { "not base64", "@@@@" },
        { "one line only", test::base64("untrusted comment: key\n") },
        { "key line of the wrong length", test::base64("untrusted comment: key\n" + test::base64("Ed12345678") + "\n") },
        { "no comment line", test::base64("comment\n" + test::unbase64(signer.public_key()).substr(39)) },
    };
    for (auto const& row : keys) {
        SCOPED_TRACE(row.why);
        auto const key = parse_public_key(row.text);
        ASSERT_FALSE(key);
        EXPECT_TRUE(key.error().text().starts_with("invalid update public key")) << key.error().text();
    }

    std::string const signature_file = test::unbase64(signer.sign("x"));
    std::string unknown_algorithm = signature_file;
    auto const line = signature_file.find('\n') + 1;
    // The second line encodes 2 + 8 + 64 = 74 bytes, which take 25 groups of 4, hence 100
    // characters. Changing one decoded byte and encoding again keeps that length, so the
    // replacement fits exactly and only the algorithm is wrong.
    std::string algorithm_line = test::unbase64(signature_file.substr(line, 100));
    algorithm_line[1] = 'X';
    unknown_algorithm.replace(line, 100, test::base64(algorithm_line));
    // For the three-line row, the search starts before the file's final newline and so finds the
    // end of the third line; cutting there drops the comment's signature.
    Case const signatures[] = {
        { "empty", "" },
        { "three lines", test::base64(signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2) + 1)) },
        { "unknown algorithm", test::base64(unknown_algorithm) },
    };
    for (auto const& row : signatures) {
        SCOPED_TRACE(row.why);
        auto const signature = parse_signature(row.text);
        ASSERT_FALSE(signature);
        EXPECT_TRUE(signature.error().text().starts_with("invalid update signature")) << signature.error().text();
    }
}

TEST(UpdateTrustedComment, ReadsNamedFields)
{
    TestSigner const signer;
    struct Case {
        std::string_view why;
        std::string_view comment;
        std::optional<std::string_view> version;
    };
    constexpr Case kCases[] = {
        { "tab-separated, as the signing tool writes it", "timestamp:1765000000\tfile:mervalo\tversion:0.1.53", "0.1.53" },
        { "space-separated", "version:0.1.53 file:mervalo", "0.1.53" },
        { "the tool's default comment names no version", "timestamp:1765000000\tfile:mervalo", std::nullopt },
        { "a longer name is another field", "versions:0.1.53", std::nullopt },
        { "a value that merely contains the name", "file:version:0.1.53", std::nullopt },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        // Each comment is signed for real, so the field lookup works on a signature that went
        // through the normal parser.
        auto const signature = parse_signature(signer.sign("x", SignedContent::Blake2bDigest, row.comment));
        ASSERT_TRUE(signature);
        EXPECT_EQ(trusted_comment_field(*signature, "version"), row.version);
    }
}

TEST(UpdateKeyText, ReadsTheConfiguredKeyOfThisBuild)
{
    // The configured value is the key file of the signing tool: 152 base64 characters.
    constexpr std::string_view kConfigured =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjY0MDYxODFBOUZDMEM0MwpSV1JERFB5cGdXRkF0Zy9QTVZNQ1pEZVF4QkNLVWxOeklGZzVsUmJJVUV6NVgxSkQ5VWlOeEhrWQo=";
    // The length catches a cut or extended literal separately from the parse.
    EXPECT_EQ(kConfigured.size(), 152u);
    EXPECT_TRUE(parse_public_key(kConfigured));
}

}
}
