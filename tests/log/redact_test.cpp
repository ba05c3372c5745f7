#include <gtest/gtest.h>

#include "log/redact.h"

namespace mervalo::log {
namespace {

struct RedactCase {
    std::string_view why;
    std::string_view input;
    std::string_view output;
};

constexpr RedactCase kRedactCases[] = {
    { "no form: unchanged", "--autostart", "--autostart" },
    { "plain form to the end", "code=abc", "code=[redacted]" },
    { "value ends at &, the next parameter stays", "mervalo://auth/callback?code=abc&state=x", "mervalo://auth/callback?code=[redacted]&state=x" },
    { "value ends at #", "code=abc#frag", "code=[redacted]#frag" },
    { "value ends at ?", "code=abc?x=1", "code=[redacted]?x=1" },
    { "empty value is still marked", "code=&x=1", "code=[redacted]&x=1" },
    { "lower-case percent form", "access_token%3dabc", "access_token%3d[redacted]" },
    { "upper-case percent form to the end of the argument", "redirect=https%3A%2F%2Fx%2F%23access_token%3Dabc%26refresh_token%3Ddef", "redirect=https%3A%2F%2Fx%2F%23access_token%3D[redacted]" },
    { "upper-case key keeps its case", "ACCESS_TOKEN=abc", "ACCESS_TOKEN=[redacted]" },
    { "form inside a longer word", "mycode=abc", "mycode=[redacted]" },
    { "authorization_code and later plain code", "authorization_code=a1&code=b2", "authorization_code=[redacted]&code=[redacted]" },
    { "every occurrence", "code=1&code=2", "code=[redacted]&code=[redacted]" },
    { "each key", "refresh_token=r&token_hash=t&provider_token=p&provider_refresh_token=q", "refresh_token=[redacted]&token_hash=[redacted]&provider_token=[redacted]&provider_refresh_token=[redacted]" },
    { "a fragment carries tokens", "mervalo://auth#access_token=a&refresh_token=b", "mervalo://auth#access_token=[redacted]&refresh_token=[redacted]" },
    { "key without equals is left alone", "code", "code" },
    { "bearer header", "Authorization: Bearer eyJhbGciOi.J9x-_~+/=", "Authorization: Bearer [redacted]" },
    { "bearer in any case, value ends at a blank", "authorization: BEARER abc123 next", "authorization: BEARER [redacted] next" },
    { "JSON token fields", R"({"access_token":"a.b","refresh_token": "r","id_token":"i","expires_in":3600})",
        R"({"access_token":"[redacted]","refresh_token": "[redacted]","id_token":"[redacted]","expires_in":3600})" },
    { "JSON password and escaped quotes inside a value", R"({"email":"a@b.c","password":"p\"w"})", R"({"email":"a@b.c","password":"[redacted]"})" },
    { "JSON inside a JSON string", R"("body":"{\"access_token\":\"abc\"}")", R"("body":"{\"access_token\":\"[redacted]\"}")" },
    { "an error code stays readable", R"({"code":"disk_full","hint":null})", R"({"code":"disk_full","hint":null})" },
    { "a tab after Bearer", "Authorization: Bearer\teyJabc.def", "Authorization: Bearer\t[redacted]" },
    { "the word bearer without a token", "bearer, of news", "bearer, of news" },
    { "single-quoted keys and values", R"({'access_token': 'a.b', 'password':'p\'w', 'email': 'a@b.c'})",
        R"({'access_token': '[redacted]', 'password':'[redacted]', 'email': 'a@b.c'})" },
    { "key: value forms", "password: hunter2, refresh_token:abc;otp: 123456 client_secret: s3 user: dana",
        "password: [redacted], refresh_token:[redacted];otp: [redacted] client_secret: [redacted] user: dana" },
    { "a one-time code and a secret as JSON", R"({"otp":123456,"secret":"s","otp_sent":true,"token":null})",
        R"({"otp":[redacted],"secret":"[redacted]","otp_sent":true,"token":null})" },
    { "otp and secret as query forms", "verify?otp=123456&type=email&client_secret=abc", "verify?otp=[redacted]&type=email&client_secret=[redacted]" },
    { "a bare JWT", "session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_x expired", "session [redacted] expired" },
    { "an unsigned JWT", "eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.", "[redacted]" },
    { "eyJ without three parts stays", "eyJust one.word", "eyJust one.word" },
    { "eyJ inside a word stays", "keyJam", "keyJam" },
};

TEST(RedactSecrets, HidesEveryKeyInEveryForm)
{
    for (auto const& row : kRedactCases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(redact_secrets(row.input), row.output);
    }
}

TEST(RedactUrl, HidesEveryQueryAndFragmentValue)
{
    struct Case {
        std::string_view why;
        std::string_view url;
        std::string_view logged;
    };
    constexpr Case kCases[] = {
        { "no query: unchanged", "https://api.example.test/v1/meetings/1", "https://api.example.test/v1/meetings/1" },
        { "query values whatever their names", "https://storage.example.test/b/o?X-Goog-Signature=abc&token=t&alt=media",
            "https://storage.example.test/b/o?X-Goog-Signature=[redacted]&token=[redacted]&alt=[redacted]" },
        { "fragment values", "mervalo://auth#access_token=a&refresh_token=b", "mervalo://auth#access_token=[redacted]&refresh_token=[redacted]" },
        { "query and fragment", "https://h.test/p?access_token=a#frag", "https://h.test/p?access_token=[redacted]#[redacted]" },
        { "a parameter without a value is hidden whole", "https://h.test/p?eyJsecret", "https://h.test/p?[redacted]" },
        { "an empty query stays empty", "https://h.test/p?", "https://h.test/p?" },
        { "a token in the path", "https://h.test/auth/v1/magic/Xk29fQpL7mZr4TbWc8Ny/verify", "https://h.test/auth/v1/magic/[redacted]/verify" },
        { "a JWT in the path", "https://h.test/s/eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl?x=1",
            "https://h.test/s/[redacted]?x=[redacted]" },
        { "ids, hashes and words in the path stay", "https://h.test/v1/meetings/3f2b8c1e-5d4a-4e6f-9a1b-0c2d3e4f5a6b/chunks/"
            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08/TranscriptionResult",
            "https://h.test/v1/meetings/3f2b8c1e-5d4a-4e6f-9a1b-0c2d3e4f5a6b/chunks/"
            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08/TranscriptionResult" },
        { "the host is not a path", "https://Xk29fQpL7mZr4TbWc8Ny.h.test", "https://Xk29fQpL7mZr4TbWc8Ny.h.test" },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(redact_url(row.url), row.logged);
    }
}

TEST(RedactUrl, UrlsInAFreeTextAreFoundUpToTheirEnd)
{
    EXPECT_EQ(redact_urls_in_text("PUT https://s.test/o?sig=abc failed; retry \"https://s.test/o?sig=def\" later"),
        "PUT https://s.test/o?sig=[redacted] failed; retry \"https://s.test/o?sig=[redacted]\" later");
    EXPECT_EQ(redact_urls_in_text("no address here: a://"), "no address here: a://");
    EXPECT_EQ(redact_urls_in_text("://x?y=1"), "://x?y=1");
}

TEST(RedactSecrets, ArgumentsAreRedactedOneByOneAndJoined)
{
    std::vector<std::string> const arguments = { "/usr/bin/mervalo", "mervalo://auth?code=abc", "--autostart" };
    EXPECT_EQ(redact_arguments(arguments), "/usr/bin/mervalo | mervalo://auth?code=[redacted] | --autostart");
    EXPECT_EQ(redact_arguments({}), "");
}

}
}
