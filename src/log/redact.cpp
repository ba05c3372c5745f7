#include "log/redact.h"

#include <array>
#include <cctype>

namespace mervalo::log {

namespace {

constexpr std::array<std::string_view, 7> kSecretKeys = {
    "code", "access_token", "refresh_token", "token_hash",
    "authorization_code", "provider_token", "provider_refresh_token",
};
constexpr std::array<std::string_view, 3> kEqualsForms = { "=", "%3d", "%3D" };
constexpr std::string_view kRedacted = "[redacted]";

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from)
{
    if (needle.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j)
            match = std::tolower(static_cast<unsigned char>(text[i + j])) == std::tolower(static_cast<unsigned char>(needle[j]));
        if (match)
            return i;
    }
    return std::string_view::npos;
}

void redact_form(std::string& text, std::string_view form)
{
    std::size_t position = 0;
    while ((position = find_ignoring_case(text, form, position)) != std::string_view::npos) {
        auto const value_start = position + form.size();
        auto value_end = text.find_first_of("&#?", value_start);
        if (value_end == std::string::npos)
            value_end = text.size();
        text.replace(value_start, value_end - value_start, kRedacted);
        position = value_start + kRedacted.size();
    }
}

}

std::string redact_secrets(std::string_view input)
{
    std::string text(input);
    for (auto key : kSecretKeys) {
        for (auto equals : kEqualsForms)
            redact_form(text, std::string(key) + std::string(equals));
    }
    return text;
}

std::string redact_arguments(std::span<std::string const> arguments)
{
    std::string joined;
    for (auto const& argument : arguments) {
        if (&argument != arguments.data())
            joined += " | ";
        joined += redact_secrets(argument);
    }
    return joined;
}

}
