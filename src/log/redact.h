#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mervalo::log {

// Hides the values of sign-in credentials ("code=", "access_token%3D", ...) in a text.
[[nodiscard]] std::string redact_secrets(std::string_view text);

// Redacts each argument on its own, so a value ends with its argument, and joins them with " | ".
[[nodiscard]] std::string redact_arguments(std::span<std::string const> arguments);

}
