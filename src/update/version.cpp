/*
 * Parses semantic versions and orders them by precedence. Parsing is strict apart from an optional
 * leading "v", and gives none for anything malformed. The comparison relies on what parsing
 * guarantees, namely that numeric pre-release identifiers have no leading zeros.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace mervalo::update {
namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero.
std::optional<std::uint64_t> numeric_part(std::string_view text)
{
    // "0" passes, "01" does not.
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number above 18446744073709551615 does not fit and makes the part invalid.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool valid_identifier(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and the callers' checks reject the empty
// one. There is at least one part even for an empty text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t const at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
std::strong_ordering compare_identifiers(std::string const& a, std::string const& b)
{
    bool const a_numeric = all_digits(a);
    bool const b_numeric = all_digits(b);
    // Without leading zeros the longer number is the larger, so "9" ranks below "10" with no
    // conversion; equal lengths compare digit by digit.
    if (a_numeric && b_numeric)
        return a.size() != b.size() ? a.size() <=> b.size() : a <=> b;
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

}

std::strong_ordering SemanticVersion::operator<=>(SemanticVersion const& other) const
{
    if (auto const order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0)
        return order;
    // A release ranks above every pre-release of the same numbers.
    if (pre_release.empty() != other.pre_release.empty())
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // When all shared identifiers are equal, the shorter list ranks lower: 1.0.0-rc is below
    // 1.0.0-rc.1, which is below 1.0.0-rc.2.
    return std::lexicographical_compare_three_way(pre_release.begin(), pre_release.end(),
        other.pre_release.begin(), other.pre_release.end(), compare_identifiers);
}

std::optional<SemanticVersion> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Build metadata goes first because it may contain dashes, which would otherwise be taken for
    // a pre-release. It is checked and then dropped, so 1.0.0+5 equals 1.0.0.
    if (std::size_t const plus = text.find('+'); plus != std::string_view::npos) {
        auto const build = split(text.substr(plus + 1), '.');
        if (!std::ranges::all_of(build, valid_identifier))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre_release;
    // Cuts at the first dash, so later ones stay in the identifier: "1.0.0-rc-1" has the
    // pre-release "rc-1".
    if (std::size_t const dash = text.find('-'); dash != std::string_view::npos) {
        pre_release = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (pre_release.empty())
            return std::nullopt;
    }

    auto const numbers = split(text, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    SemanticVersion version;
    std::uint64_t* const fields[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto const value = numeric_part(numbers[i]);
        if (!value)
            return std::nullopt;
        *fields[i] = *value;
    }
    if (!pre_release.empty()) {
        for (auto const identifier : split(pre_release, '.')) {
            // An all-digit identifier must also pass as a number, so "rc.1" is accepted and
            // "rc.01" is not.
            if (!valid_identifier(identifier) || (all_digits(identifier) && !numeric_part(identifier)))
                return std::nullopt;
            version.pre_release.emplace_back(identifier);
        }
    }
    return version;
}

}
