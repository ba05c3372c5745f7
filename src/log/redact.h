#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mervalo::log {

// Hides the values of sign-in credentials in a text: the query forms ("code=", "access_token%3D",
// "otp=", "client_secret=", ...), a bearer token ("Bearer eyJ..." after spaces or tabs), fields
// that hold tokens, secrets, passwords or one-time codes (`"access_token": "..."`,
// `'password': '...'`, `otp: 123456`) and JSON Web Tokens standing alone. What is not a
// credential's value is kept byte for byte.
[[nodiscard]] std::string redact_secrets(std::string_view text);

// Redacts each argument on its own, so a value ends with its argument, and joins them with " | ".
[[nodiscard]] std::string redact_arguments(std::span<std::string const> arguments);

// A URL fit for a log line: the value of every parameter of its query and its fragment is hidden,
// since signed addresses carry their credentials there under names of their own choosing, and so
// is every path segment that is an opaque token (long, with letters of both cases and digits).
[[nodiscard]] std::string redact_url(std::string_view url);

// `redact_url` for every URL ("scheme://...", up to the next blank, quote or angle bracket) found
// in a free text.
[[nodiscard]] std::string redact_urls_in_text(std::string_view text);

}
