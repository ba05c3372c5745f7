#include "log/redact.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace mervalo::log {

namespace {

constexpr std::array<std::string_view, 9> kSecretKeys = {
    "code", "access_token", "refresh_token", "token_hash",
    "authorization_code", "provider_token", "provider_refresh_token", "otp", "secret",
};
constexpr std::array<std::string_view, 3> kEqualsForms = { "=", "%3d", "%3D" };
constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kBearer = "bearer";
// A JSON Web Token's header always starts with `{"` and so its base64url with this.
constexpr std::string_view kJwtStart = "eyJ";
// A path segment this long made of letters of both cases and digits is an opaque token.
constexpr std::size_t kPathTokenMinimum = 20;

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - std::min(at, text.size()) < prefix.size())
        return false;
    for (std::size_t j = 0; j < prefix.size(); ++j) {
        if (lower(text[at + j]) != lower(prefix[j]))
            return false;
    }
    return true;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from)
{
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (starts_with_ignoring_case(text, i, needle))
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

// The characters of an RFC 6750 bearer token.
bool is_token_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

std::size_t skip_blanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// "Bearer", one or more blanks (spaces or tabs), then the token.
void redact_bearer_tokens(std::string& text)
{
    std::size_t position = 0;
    while ((position = find_ignoring_case(text, kBearer, position)) != std::string_view::npos) {
        auto const value_start = skip_blanks(text, position + kBearer.size());
        if (value_start == position + kBearer.size()) {
            position = value_start;
            continue;
        }
        auto value_end = value_start;
        while (value_end < text.size() && is_token_character(text[value_end]))
            ++value_end;
        if (value_end == value_start) {
            position = value_start;
            continue;
        }
        text.replace(value_start, value_end - value_start, kRedacted);
        position = value_start + kRedacted.size();
    }
}

bool is_base64url_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// A JSON Web Token standing on its own: three base64url parts joined by dots (the last one empty
// for an unsigned token), starting as every token's header does.
void redact_bare_jwts(std::string& text)
{
    std::size_t position = 0;
    while ((position = text.find(kJwtStart, position)) != std::string::npos) {
        if (position > 0 && (is_base64url_character(text[position - 1]) || text[position - 1] == '.')) {
            position += kJwtStart.size();
            continue;
        }
        auto end = position;
        int dots = 0;
        while (end < text.size() && (is_base64url_character(text[end]) || (text[end] == '.' && dots < 2))) {
            if (text[end] == '.')
                ++dots;
            ++end;
        }
        if (dots < 2) {
            position = end;
            continue;
        }
        text.replace(position, end - position, kRedacted);
        position += kRedacted.size();
    }
}

// A field name that holds a credential: any kind of token or secret, the sign-in keys of the
// query forms, a password or a one-time code. A bare "code" is an error code in the page's JSON
// and stays readable.
bool is_secret_field(std::string_view name)
{
    std::string lowered(name);
    std::ranges::transform(lowered, lowered.begin(), lower);
    return lowered.find("token") != std::string::npos || lowered.find("secret") != std::string::npos
        || lowered == "authorization_code" || lowered == "password" || lowered == "otp";
}

bool is_field_name_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// The end of a JSON string value that starts at `from` (after its opening quote): the position of
// its closing quote. A plain quote skips escaped characters; an escaped one (JSON inside a JSON
// string) ends at the next escaped quote.
std::optional<std::size_t> string_value_end(std::string_view text, std::size_t from, std::string_view quote)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text.compare(i, quote.size(), quote) == 0)
            return i;
        if (quote.size() == 1 && text[i] == '\\')
            ++i;
    }
    return std::nullopt;
}

// The quote that opens at `at`: an escaped double quote (JSON inside a JSON string), a double
// quote or a single one; empty when none does.
std::string_view quote_at(std::string_view text, std::size_t at)
{
    if (text.compare(at, 2, "\\\"") == 0)
        return "\\\"";
    if (at < text.size() && text[at] == '"')
        return "\"";
    if (at < text.size() && text[at] == '\'')
        return "'";
    return {};
}

// The end of a value written without quotes: a word, a number or a token.
std::size_t bare_value_end(std::string_view text, std::size_t from)
{
    return std::min(text.find_first_of(" \t\r\n,;}]&\"'\\", from), text.size());
}

// Hides the value of every secret field: `"name": "value"`, `'name': 'value'`, `\"name\":\"value\"`
// inside another JSON string, and `name: value` without quotes. A value that is a JSON literal
// (null, true, false) says nothing and stays.
void redact_fields(std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const name_quote = quote_at(text, i);
        // A name without quotes starts a word.
        if (name_quote.empty() && (!is_field_name_character(text[i]) || (i > 0 && is_field_name_character(text[i - 1]))))
            continue;
        auto const name_start = i + name_quote.size();
        auto name_end = name_start;
        while (name_end < text.size() && is_field_name_character(text[name_end]))
            ++name_end;
        if (name_end == name_start || text.compare(name_end, name_quote.size(), name_quote) != 0)
            continue;
        auto at = skip_blanks(text, name_end + name_quote.size());
        if (at >= text.size() || text[at] != ':')
            continue;
        at = skip_blanks(text, at + 1);
        if (!is_secret_field(std::string_view(text).substr(name_start, name_end - name_start)))
            continue;
        auto const value_quote = quote_at(text, at);
        auto const value_start = at + value_quote.size();
        auto const value_end = value_quote.empty() ? bare_value_end(text, value_start)
                                                   : string_value_end(text, value_start, value_quote).value_or(text.size());
        auto const value = std::string_view(text).substr(value_start, value_end - value_start);
        if (value_quote.empty() && (value.empty() || value == "null" || value == "true" || value == "false"))
            continue;
        text.replace(value_start, value_end - value_start, kRedacted);
        i = value_start + kRedacted.size() - 1;
    }
}

// An opaque token as a path segment: long, and made of letters of both cases and digits, as
// random credentials are. Identifiers, hashes and words (one case, or no digit) stay readable.
bool is_path_token(std::string_view segment)
{
    if (segment.size() < kPathTokenMinimum
        || !std::ranges::all_of(segment, [](char c) { return is_base64url_character(c) || c == '.' || c == '~'; }))
        return false;
    auto const has = [&](auto&& test) { return std::ranges::any_of(segment, [&](char c) { return test(static_cast<unsigned char>(c)); }); };
    return has([](unsigned char c) { return std::isupper(c); }) && has([](unsigned char c) { return std::islower(c); })
        && has([](unsigned char c) { return std::isdigit(c); });
}

// The address up to its query with each token segment of its path hidden; the scheme and the
// host stay.
std::string redact_path_tokens(std::string_view address)
{
    auto const separator = address.find("://");
    auto const path_start = separator == std::string_view::npos ? 0 : address.find('/', separator + 3);
    if (path_start == std::string_view::npos)
        return std::string(address);
    std::string redacted(address.substr(0, path_start));
    for (auto start = path_start; start < address.size();) {
        auto const end = std::min(address.find('/', start + 1), address.size());
        auto const segment = address.substr(start + 1, end - start - 1);
        redacted += '/';
        redacted += is_path_token(segment) ? kRedacted : segment;
        start = end;
    }
    return redacted;
}

// Hides the value of each "name=value" parameter of a query or fragment; a parameter without a
// name or without "=" is hidden whole.
std::string redact_parameters(std::string_view parameters)
{
    std::string redacted;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        auto end = std::min(parameters.find('&', start), parameters.size());
        auto const parameter = parameters.substr(start, end - start);
        auto const equals = parameter.find('=');
        if (!parameter.empty())
            redacted += equals == std::string_view::npos || equals == 0 ? std::string(kRedacted) : std::string(parameter.substr(0, equals + 1)) + std::string(kRedacted);
        if (end == parameters.size())
            break;
        redacted += '&';
        start = end + 1;
    }
    return redacted;
}

bool ends_url(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || std::string_view("\"'<>`").find(c) != std::string_view::npos;
}

}

std::string redact_secrets(std::string_view input)
{
    std::string text(input);
    for (auto key : kSecretKeys) {
        for (auto equals : kEqualsForms)
            redact_form(text, std::string(key) + std::string(equals));
    }
    redact_bearer_tokens(text);
    redact_fields(text);
    redact_bare_jwts(text);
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

std::string redact_url(std::string_view url)
{
    auto const fragment = url.find('#');
    auto const query = url.substr(0, fragment).find('?');
    auto redacted = redact_path_tokens(url.substr(0, std::min(query, fragment)));
    if (query != std::string_view::npos)
        redacted += "?" + redact_parameters(url.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1));
    if (fragment != std::string_view::npos)
        redacted += "#" + redact_parameters(url.substr(fragment + 1));
    return redacted;
}

std::string redact_urls_in_text(std::string_view text)
{
    std::string redacted;
    std::size_t copied = 0;
    for (auto separator = text.find("://"); separator != std::string_view::npos; separator = text.find("://", separator + 3)) {
        auto start = separator;
        while (start > copied && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+'
                                     || text[start - 1] == '-' || text[start - 1] == '.'))
            --start;
        if (start == separator)
            continue;
        auto end = separator + 3;
        while (end < text.size() && !ends_url(text[end]))
            ++end;
        redacted += text.substr(copied, start - copied);
        redacted += redact_url(text.substr(start, end - start));
        copied = end;
        separator = end - std::min<std::size_t>(end, 3);
    }
    redacted += text.substr(copied);
    return redacted;
}

}
