#include "util/json_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mervalo {
namespace {

// Shorter strings cost the reader little.
constexpr std::size_t kLongString = 4096;

// A long string cut out of the text, and the keys of the objects that lead to it.
struct LongString {
    std::vector<std::string_view> path;
    std::size_t open_quote;
    std::string_view content;
};

struct OpenContainer {
    bool object;
    bool expects_key;
    // The member being read, and whether its key holds an escape (its text is then not its name).
    std::string_view key;
    bool key_escaped;
    std::vector<std::string_view> keys;
    std::size_t long_strings_before;
};

// The index of the quote that closes the string opened at `open`, or npos when none does.
std::size_t closing_quote(std::string_view text, std::size_t open, bool& escaped)
{
    escaped = false;
    auto at = open + 1;
    for (;;) {
        auto const* quote = static_cast<char const*>(std::memchr(text.data() + at, '"', text.size() - at));
        if (!quote)
            return std::string_view::npos;
        auto const quote_at = static_cast<std::size_t>(quote - text.data());
        auto const* backslash = static_cast<char const*>(std::memchr(text.data() + at, '\\', quote_at - at));
        if (!backslash)
            return quote_at;
        escaped = true;
        at = static_cast<std::size_t>(backslash - text.data()) + 2;
        if (at >= text.size())
            return std::string_view::npos;
    }
}

// What the JSON reader would accept in a string unescaped, and would not rewrite: printable ASCII.
bool plain_ascii(std::string_view content)
{
    return std::ranges::all_of(content, [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool has_repeated_key(std::vector<std::string_view> keys)
{
    std::ranges::sort(keys);
    return std::ranges::adjacent_find(keys) != keys.end();
}

// The long strings to cut out; none when there are none, or when a repeated key would leave the
// reader keeping another member in a cut string's place.
std::vector<LongString> find_long_strings(std::string_view text)
{
    std::vector<LongString> found;
    std::vector<OpenContainer> open;
    std::size_t open_arrays = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
        case '{':
            open.push_back({ .object = true, .expects_key = true, .key = {}, .key_escaped = false, .keys = {}, .long_strings_before = found.size() });
            break;
        case '[':
            open.push_back({ .object = false, .expects_key = false, .key = {}, .key_escaped = false, .keys = {}, .long_strings_before = found.size() });
            ++open_arrays;
            break;
        case '}':
        case ']':
            if (open.empty())
                return {};
            if (open.back().object && found.size() > open.back().long_strings_before && has_repeated_key(open.back().keys))
                return {};
            open_arrays -= open.back().object ? 0 : 1;
            open.pop_back();
            break;
        case ',':
            if (!open.empty() && open.back().object)
                open.back().expects_key = true;
            break;
        case '"': {
            bool escaped = false;
            auto const close = closing_quote(text, at, escaped);
            if (close == std::string_view::npos)
                return {};
            auto const content = text.substr(at + 1, close - at - 1);
            if (!open.empty() && open.back().object) {
                auto& object = open.back();
                if (object.expects_key) {
                    object.key = content;
                    object.key_escaped = escaped;
                    object.keys.push_back(content);
                    object.expects_key = false;
                } else if (!escaped && open_arrays == 0 && content.size() >= kLongString && plain_ascii(content)
                    && std::ranges::none_of(open, [](OpenContainer const& each) { return each.key_escaped; })) {
                    std::vector<std::string_view> path;
                    for (auto const& each : open)
                        path.push_back(each.key);
                    found.push_back({ std::move(path), at, content });
                }
            }
            at = close;
            break;
        }
        default:
            break;
        }
    }
    return found;
}

// The member a path of keys leads to; none when a callback dropped it or an object on its way.
nlohmann::json* member_at(nlohmann::json& root, std::vector<std::string_view> const& path)
{
    auto* member = &root;
    for (auto const key : path) {
        auto const found = member->find(key);
        if (found == member->end())
            return nullptr;
        member = &*found;
    }
    return member;
}

}

nlohmann::json parse_json_text(std::string_view text, nlohmann::json::parser_callback_t const& callback)
{
    auto const long_strings = find_long_strings(text);
    if (long_strings.empty())
        return nlohmann::json::parse(text, callback, /*allow_exceptions=*/false);

    // Each long string stands as null in the text the reader parses: a value token for a value
    // token, so the text is JSON exactly when the original is.
    std::string shortened;
    std::size_t copied = 0;
    for (auto const& piece : long_strings) {
        shortened.append(text.substr(copied, piece.open_quote - copied));
        shortened.append("null");
        copied = piece.open_quote + piece.content.size() + 2;
    }
    shortened.append(text.substr(copied));
    auto parsed = nlohmann::json::parse(shortened, callback, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return parsed;
    for (auto const& piece : long_strings) {
        if (auto* member = member_at(parsed, piece.path); member && member->is_null())
            *member = std::string(piece.content);
    }
    return parsed;
}

}
