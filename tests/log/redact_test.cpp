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
};

TEST(RedactSecrets, HidesEveryKeyInEveryForm)
{
    for (auto const& row : kRedactCases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(redact_secrets(row.input), row.output);
    }
}

TEST(RedactSecrets, ArgumentsAreRedactedOneByOneAndJoined)
{
    std::vector<std::string> const arguments = { "/usr/bin/mervalo", "mervalo://auth?code=abc", "--autostart" };
    EXPECT_EQ(redact_arguments(arguments), "/usr/bin/mervalo | mervalo://auth?code=[redacted] | --autostart");
    EXPECT_EQ(redact_arguments({}), "");
}

}
}
