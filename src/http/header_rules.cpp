/*
 * Applies the header rules in both directions. Outgoing headers are validated and then stripped of
 * those the client writes itself, and one bad header fails the whole list. Reply lines go one at a
 * time into `ResponseHeaders::add_line`, which starts afresh at each status line, so only the
 * latest response's headers remain. A reply header that breaks the rules is skipped without an
 * error.
 */
#include "http/header_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "http/text.h"

namespace mervalo::http {

namespace {

constexpr std::array<std::string_view, 3> kClientOwnedHeaders = { "host", "content-length", "connection" };

bool is_token_character(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_valid_name(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) { return is_token_character(static_cast<unsigned char>(c)); });
}

// Visible characters, spaces, tabs and bytes of non-ASCII text; no other control character.
bool is_sendable_value(std::string_view value)
{
    return std::ranges::none_of(value, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool is_visible_ascii_value(std::string_view value)
{
    // Bytes from 0x80 up fail whether `char` is signed (they are negative) or unsigned (they are
    // above 0x7E).
    return std::ranges::all_of(value, [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

}

Result<HeaderList> outgoing_headers(HeaderList const& given)
{
    HeaderList sent;
    for (auto const& [name, value] : given) {
        // Validation comes before the filter, so a malformed value fails even in a header that
        // would be dropped, such as "host".
        if (!is_valid_name(name) || !is_sendable_value(value))
            return fail(AppError::internal("invalid request header"));
        if (std::ranges::find(kClientOwnedHeaders, ascii_lower(name)) == kClientOwnedHeaders.end())
            sent.emplace_back(name, value);
    }
    return sent;
}

bool has_header(HeaderList const& headers, std::string_view name)
{
    return std::ranges::any_of(headers, [name](auto const& header) { return ascii_lower(header.first) == name; });
}

void remove_header(HeaderList& headers, std::string_view name)
{
    std::erase_if(headers, [name](auto const& header) { return ascii_lower(header.first) == name; });
}

void ResponseHeaders::add_line(std::string_view line)
{
    while (line.ends_with('\n') || line.ends_with('\r'))
        line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        m_headers.clear();
        m_complete = false;
        // Zero stays when no number can be read after the space, and the blank line then does not
        // mark the block complete.
        m_status = 0;
        std::size_t const space = line.find(' ');
        if (space != std::string_view::npos) {
            // "HTTP/1.1 200 OK" and "HTTP/2 200" both give "200" here.
            std::string_view const code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), m_status);
        }
        return;
    }
    if (line.empty()) {
        // The blank line after a 100 or 103 leaves this false, since the final answer is still to
        // come.
        m_complete = m_status >= 200;
        return;
    }
    std::size_t const colon = line.find(':');
    // A line without a colon, or with nothing before it, names no header and is ignored.
    if (colon == std::string_view::npos || colon == 0)
        return;
    std::string_view const value = trim_whitespace(line.substr(colon + 1));
    if (is_visible_ascii_value(value))
        m_headers.insert_or_assign(ascii_lower(trim_whitespace(line.substr(0, colon))), std::string(value));
}

}
