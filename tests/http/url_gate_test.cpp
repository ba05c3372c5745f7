#include <gtest/gtest.h>

#include "http/url_gate.h"

namespace mervalo::http {
namespace {

HostAllowlist const kList = HostAllowlist::parse("example.com, .example.com,api.service.test,.hosting.test,storage.test");

struct GateCase {
    std::string_view why;
    std::string_view url;
    // The refusal text, or empty when the URL passes.
    std::string_view refusal;
};

constexpr std::string_view kHttpsOnly = "only https urls are allowed (http permitted for localhost only)";

constexpr GateCase kGateCases[] = {
    // Loopback forms take http and https on any port.
    { "http to 127.0.0.1", "http://127.0.0.1:8080/health", "" },
    { "http to localhost on any port", "http://localhost:1/x", "" },
    { "localhost in capitals", "http://LOCALHOST/x", "" },
    { "http to the IPv6 loopback", "http://[::1]:9000/", "" },
    { "https to loopback", "https://127.0.0.1/", "" },
    { "a shortened IPv4 loopback is still the loopback", "http://127.1/", "" },
    { "other loopback addresses are not on the list", "http://127.0.0.2/", kHttpsOnly },
    // Schemes.
    { "http to a listed host", "http://example.com/", kHttpsOnly },
    { "ftp is refused with the https message", "ftp://example.com/file", kHttpsOnly },
    { "ftp to loopback too", "ftp://127.0.0.1/file", kHttpsOnly },
    { "a scheme in capitals is lower-cased", "HTTPS://example.com/", "" },
    { "file url has no host", "file:///etc/passwd", "url missing host" },
    // Exact and suffix entries.
    { "exact entry", "https://api.service.test/v1", "" },
    { "exact entry does not cover subdomains", "https://x.api.service.test/", "host not allowed: x.api.service.test" },
    { "a name that is both exact and a suffix", "https://example.com/", "" },
    { "a subdomain of a suffix entry", "https://a.b.example.com/", "" },
    { "the bare name of a suffix entry", "https://hosting.test/", "host not allowed: hosting.test" },
    { "a subdomain of a suffix-only entry", "https://svc-123.hosting.test/", "" },
    { "a host that merely ends with the same letters", "https://evilexample.com/", "host not allowed: evilexample.com" },
    { "the refused host is reported in lower case", "https://EVIL.Example.ORG/", "host not allowed: evil.example.org" },
    { "a trailing dot is another name", "https://example.com./", "host not allowed: example.com." },
    // Userinfo and fragments cannot smuggle another host past the gate.
    { "listed name as userinfo", "https://example.com@evil.test/", "host not allowed: evil.test" },
    { "listed name with password as userinfo", "https://example.com:443@evil.test/", "host not allowed: evil.test" },
    { "userinfo on a listed host is that host", "https://user:pw@storage.test/o", "" },
    { "listed name after a fragment", "https://evil.test#@example.com/", "host not allowed: evil.test" },
    { "loopback name as userinfo", "http://localhost@evil.test/", kHttpsOnly },
    // IP literals are hosts like any other.
    { "a public IPv4 literal", "https://93.184.216.34/", "host not allowed: 93.184.216.34" },
    { "an IPv6 literal that is not loopback", "https://[2001:db8::1]/", "host not allowed: [2001:db8::1]" },
};

TEST(UrlGate, JudgesEveryForm)
{
    for (auto const& c : kGateCases) {
        SCOPED_TRACE(c.why);
        auto const judged = judge_url(c.url, kList);
        if (c.refusal.empty())
            EXPECT_TRUE(judged.has_value()) << judged.error();
        else
            EXPECT_EQ(judged.has_value() ? std::string("passed") : judged.error(), c.refusal);
    }
}

TEST(UrlGate, UnparsableTextIsAnInvalidUrl)
{
    using namespace std::string_view_literals;
    for (std::string_view url : { "/relative/path"sv, ""sv, "https://exa mple.com/"sv, "https://example.com\0.evil.test/"sv }) {
        SCOPED_TRACE(url);
        auto const judged = judge_url(url, kList);
        ASSERT_FALSE(judged.has_value());
        EXPECT_TRUE(judged.error().starts_with("invalid url: ")) << judged.error();
    }
}

TEST(UrlGate, AnswersTheParsedDestination)
{
    auto const judged = judge_url("HTTP://LocalHost:8080/a/../b?x=1", kList);
    ASSERT_TRUE(judged.has_value());
    EXPECT_EQ(judged->scheme, "http");
    EXPECT_EQ(judged->host, "localhost");
    EXPECT_EQ(judged->port, "8080");
    EXPECT_EQ(judged->text, "http://LocalHost:8080/b?x=1");
}

TEST(UrlGate, CheckFailsWithAnInternalError)
{
    auto const checked = check_url_allowed("https://evil.test/", kList);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), AppError::internal("host not allowed: evil.test"));
}

}
}
