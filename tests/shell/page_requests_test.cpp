/*
 * Checks how a requested path becomes an answer with a status, the key of the file that serves it,
 * a content type and a body. The lookup tests wrap a small hand-written file table in
 * EmbeddedFiles and compare the answer with a table of cases. The later tests use the files and
 * configuration built into the program, to check declared sizes and the content security policy.
 * The last one checks how the playback server's origin is written into a policy that already
 * exists.
 */
#include <array>

#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/embedded_files.h"
#include "shell/page_requests.h"

namespace mervalo::shell {
namespace {

// Views the text in place without copying it, so the text must outlive the span. The callers here
// pass literals or constants made from them, which last as long as the program.
std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// Sorted by key, as the generator writes them.
constexpr std::string_view kJpegBadge = "\xff\xd8\xff\xe0jpeg";
using namespace std::string_view_literals;
// The `sv` suffix takes the length from the literal, zero bytes included: 4 + 4 + 8 = 16. A view
// made from a plain pointer would end at the first zero, after 5 bytes, and lose the WEBP mark
// that the content type depends on.
constexpr auto kWebpBadge = "RIFF\x10\0\0\0WEBPVP8L"sv;
// The last field is the size of the unpacked content. These entries are stored uncompressed, so it
// equals the number of bytes, such as 11 for "<p>docs</p>". A new entry has to go in at its sorted
// place.
std::array const kFiles {
    EmbeddedFile { "/assets/app-12345678.css", bytes("body{}"), 6 },
    EmbeddedFile { "/assets/app-12345678.js", bytes("export{}"), 8 },
    EmbeddedFile { "/assets/heebo-hebrew-12345678.woff2", bytes("wOF2"), 4 },
    EmbeddedFile { "/assets/meet-12345678.png", bytes(kWebpBadge), kWebpBadge.size() },
    EmbeddedFile { "/assets/teams-12345678.png", bytes(kJpegBadge), kJpegBadge.size() },
    EmbeddedFile { "/docs/index.html", bytes("<p>docs</p>"), 11 },
    EmbeddedFile { "/index.html", bytes("<!doctype html>"), 15 },
    EmbeddedFile { "/settings.html", bytes("<p>settings</p>"), 15 },
    EmbeddedFile { "/start.js", bytes("void 0"), 6 },
};

// `key` names the file that should answer. It differs from `path` where the lookup had to add an
// ending, find a folder's page or fall back.
struct PageCase {
    std::string_view why;
    std::string_view path;
    std::string_view key;
    std::string_view content_type;
};

// "/docs", for instance, is no key itself and there is no "/docs.html", so "/docs/index.html"
// answers. "/assets/missing.js" matches nothing in any form and gets "/index.html", with the
// page's type and not the type its own ending suggests.
constexpr PageCase kPageCases[] = {
    { "the page itself", "/index.html", "/index.html", "text/html" },
    { "the root folder is its page", "/", "/index.html", "text/html" },
    { "a path without its .html", "/settings", "/settings.html", "text/html" },
    { "a folder's own page", "/docs", "/docs/index.html", "text/html" },
    { "a folder with a trailing slash", "/docs/", "/docs/index.html", "text/html" },
    { "a route of the interface falls back to the page", "/meetings/6c1f0a52", "/index.html", "text/html" },
    { "an unknown asset falls back to the page", "/assets/missing.js", "/index.html", "text/html" },
    { "the start script", "/start.js", "/start.js", "text/javascript" },
    { "the bundle", "/assets/app-12345678.js", "/assets/app-12345678.js", "text/javascript" },
    { "the style sheet", "/assets/app-12345678.css", "/assets/app-12345678.css", "text/css" },
    { "a font", "/assets/heebo-hebrew-12345678.woff2", "/assets/heebo-hebrew-12345678.woff2", "font/woff2" },
    { "a .png badge holding WebP is sent as WebP", "/assets/meet-12345678.png", "/assets/meet-12345678.png", "image/webp" },
    { "a .png badge holding JPEG is sent as JPEG", "/assets/teams-12345678.png", "/assets/teams-12345678.png", "image/jpeg" },
};

TEST(PageRequests, AnswersEachPathFromTheLookupOrder)
{
    EmbeddedFiles const files(kFiles, Compression::None);
    for (auto const& row : kPageCases) {
        SCOPED_TRACE(row.why);
        auto const page = answer_page_request(files, row.path);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.key, row.key);
        EXPECT_EQ(page.content_type, row.content_type);
        EXPECT_EQ(page.body, files.get(row.key).value());
    }
}

TEST(PageRequests, WithoutAPageAnUnknownPathIsNotFound)
{
    // With no "/index.html" in the table the last fallback has nothing to give, which is the case
    // that ends in 404.
    std::array const only_script { EmbeddedFile { "/start.js", bytes("void 0"), 6 } };
    EmbeddedFiles const files(only_script, Compression::None);
    EXPECT_EQ(answer_page_request(files, "/meetings").status, 404);
}

TEST(PageRequests, ContentTypeComesFromThePictureBytesBeforeTheName)
{
    EXPECT_EQ(content_type_for("/a.png", "\x89PNG\r\n\x1a\n..."), "image/png");
    // The name offers no picture type here, so the answer can only come from the leading bytes.
    EXPECT_EQ(content_type_for("/a.bin", "GIF89a"), "image/gif");
    EXPECT_EQ(content_type_for("/a.unknown", "text"), "application/octet-stream");
    // The dot belongs to the folder's name. Taking the ending from the last dot of the whole path
    // would give "v2/file" instead of no ending.
    EXPECT_EQ(content_type_for("/dir.v2/file", "text"), "application/octet-stream");
}

TEST(PageRequests, TheBuiltInInterfaceDecompressesToItsDeclaredSizes)
{
    auto const& files = interface_files();
    for (auto const& file : files.files()) {
        SCOPED_TRACE(file.key);
        auto const body = files.get(file.key);
        // Has to stop the test when unpacking failed, because the next line reads through the
        // optional.
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->size(), file.size);
    }
}

TEST(PageRequests, EveryPageCarriesTheDeclaredPolicy)
{
    auto const context = build_app_context(configuration_files(), interface_files());
    ASSERT_TRUE(context.has_value());
    auto const& policy = context->content_security_policy;
    // The blank after 'self' is part of the check: at least one more source must follow it in
    // connect-src.
    EXPECT_TRUE(policy.starts_with("base-uri 'none'; connect-src 'self' "));
    // Each text is searched for as one piece, so the sources inside a directive must also keep
    // this order.
    for (std::string_view directive : { "default-src 'self'", "frame-ancestors 'none'", "object-src 'none'",
             "script-src 'self' https://www.clarity.ms https://*.clarity.ms", "style-src 'self' 'unsafe-inline'",
             "worker-src 'self' blob:", "font-src 'self' data:" })
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    // The live channel of the hosted back end is a secure WebSocket, which "https:" does not admit.
    EXPECT_NE(policy.find(" wss: "), std::string::npos);
    // In a content security policy default-src does not stand in for form-action, so its absence
    // means that the policy sets no rule for where forms are sent.
    EXPECT_EQ(policy.find("form-action"), std::string::npos);
}


// The origin goes in directly after the directive's name, ahead of the sources already there. That
// works whether the directive ends with a semicolon, as in the header, or with the closing quote
// of the meta tag. The other directives must come through unchanged.
TEST(PageRequests, ThePoliciesAdmitThePlaybackSourceForMediaOnly)
{
    constexpr std::string_view kOrigin = "http://127.0.0.1:40123";
    struct Row {
        std::string_view why;
        std::string_view text;
        std::string_view admitted;
    };
    constexpr Row rows[] = {
        { "the header", "default-src 'self'; media-src 'self' blob:; connect-src 'self'",
            "default-src 'self'; media-src http://127.0.0.1:40123 'self' blob:; connect-src 'self'" },
        { "the page's meta tag", R"(<meta http-equiv="Content-Security-Policy" content="img-src 'self'; media-src 'self'" />)",
            R"(<meta http-equiv="Content-Security-Policy" content="img-src 'self'; media-src http://127.0.0.1:40123 'self'" />)" },
        { "a text without the directive", "<p>media</p>", "<p>media</p>" },
    };
    for (auto const& row : rows)
        EXPECT_EQ(admit_media_origin(std::string(row.text), kOrigin), row.admitted) << row.why;
}

}
}
