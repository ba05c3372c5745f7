#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace mervalo::http {

// The remote hosts the bridge may reach over HTTPS. An entry is an exact host, or a suffix that
// begins with "." and matches every host ending with it (not the bare name after the dot).
class HostAllowlist {
public:
    // Entries separated by commas, e.g. "example.com,.example.com"; blanks are skipped.
    [[nodiscard]] static HostAllowlist parse(std::string_view entries);
    // The list this build was configured with.
    [[nodiscard]] static HostAllowlist const& built_in();
    // Every host: for callers that check what they fetch by other means (signed packages).
    [[nodiscard]] static HostAllowlist const& any_host();

    [[nodiscard]] bool allows(std::string_view lower_case_host) const;

private:
    std::vector<std::string> m_exact;
    std::vector<std::string> m_suffixes;
    bool m_any = false;
};

// A destination that passed the gate. `text` is the URL as the parser understood it; requests
// are sent to it and never to the caller's text, so what was checked is what is reached.
struct AllowedUrl {
    std::string text;
    std::string scheme;
    std::string host; // lower case; IPv6 literals in brackets
    std::string port; // empty when the scheme's default applies
};

// The parsed destination, or the text that says why it may not be reached. Loopback hosts take
// http and https on any port; every other host takes https only, and only when the allow-list
// names it. Nothing is logged: redirects are judged with it too.
[[nodiscard]] std::expected<AllowedUrl, std::string> judge_url(std::string_view url, HostAllowlist const&);

// The gate of every request: the parsed destination, or the logged Internal error with the
// refusal text.
[[nodiscard]] Result<AllowedUrl> check_url_allowed(std::string_view url, HostAllowlist const& = HostAllowlist::built_in());

}
