/*
 * Turns a command's JSON payload into typed values, throwing an ArgumentError for whatever does
 * not fit. parse_payload parses the text and notes the fields repeated inside each top-level
 * argument. Arguments then reads the top-level keys, and RecordFields reads the fields of an
 * object passed under one of them, refusing it at construction when repeats were noted for that
 * key. Both share the read_ helpers, which return an error text, and value_or_refuse turns that
 * text into the exception. Optional readers take null as absent, but still refuse a present value
 * of the wrong kind.
 */
#include "commands/arguments.h"

#include <algorithm>
#include <expected>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/json_text.h"

namespace mervalo::commands {

namespace {

// Words the value for the refusal messages. Strings and numbers go through dump(), so a string
// appears quoted and escaped, while maps and sequences are named without their content.
std::string describe(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "value";
    }
}

// Reads a whole number within [min, max]; fractions and other kinds fail with the reader's text.
std::expected<std::int64_t, std::string> read_integer(nlohmann::json const& value, std::string_view type, std::int64_t min, std::uint64_t max)
{
    // The unsigned test has to come first: is_number_integer() is true for unsigned values too,
    // and 9223372036854775808 read as int64 would turn negative. The lower bound goes unchecked
    // here because the callers pass a min of zero or less.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > max)
            return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(value), type));
        // With a max above the int64 range this can give a negative number; u64_at_most casts it
        // back to uint64, which restores the value.
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        // Only a positive number is compared with max: converted to unsigned, -1 would become
        // 18446744073709551615 and be refused as too large even where min allows it.
        if (number < min || (number > 0 && static_cast<std::uint64_t>(number) > max))
            return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(value), type));
        return number;
    }
    return std::unexpected(type_mismatch(value, type));
}

std::expected<std::uint64_t, std::string> read_u64(nlohmann::json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // A value stored as signed still passes when it is not negative. -1 fails as an invalid value,
    // while 1.0 is no integer at all and fails below as an invalid type.
    if (value.is_number_integer()) {
        if (value.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(value.get<std::int64_t>());
        return std::unexpected(fmt::format("invalid value: {}, expected u64", describe(value)));
    }
    return std::unexpected(type_mismatch(value, "u64"));
}

std::expected<Uuid, std::string> read_uuid(nlohmann::json const& value)
{
    if (!value.is_string())
        return std::unexpected(type_mismatch(value, "a UUID string"));
    if (auto const id = Uuid::parse(value.get_ref<std::string const&>()))
        return *id;
    return std::unexpected(fmt::format("invalid UUID: {}", value.dump()));
}

constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
// Unsigned to match read_integer's max, so 9223372036854775808 is refused by the comparison before
// the cast to int64.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// An optional argument: null and an absent key both give none.
template <typename Read>
auto unless_null(nlohmann::json const* value, Read read) -> std::optional<decltype(read())>
{
    if (!value || value->is_null())
        return std::nullopt;
    // Runs only for a present, non-null value; a refusal inside it passes through as an exception
    // and never becomes an empty result.
    return read();
}

// The refuse callback must not return: when read holds an error, only its throw keeps the
// dereference below from being reached.
template <typename T>
T value_or_refuse(std::expected<T, std::string> read, auto const& refuse)
{
    if (!read)
        refuse(read.error());
    return *std::move(read);
}

}

std::string type_mismatch(nlohmann::json const& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

Arguments::Arguments(std::string_view command, nlohmann::json const& payload, DuplicateFields const& duplicates)
    : m_command(command)
    , m_payload(payload)
    , m_duplicates(duplicates)
{
}

// Always throws. The readers rely on this, since after a failed check they go straight on to use
// the value.
void Arguments::refuse(std::string_view key, std::string_view reason) const
{
    throw ArgumentError { fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason) };
}

// The pointer refers into m_payload. A payload that is not an object counts as having no keys, so
// required readers report a missing key and optional ones give none.
nlohmann::json const* Arguments::find(std::string_view key) const
{
    if (!m_payload.is_object())
        return nullptr;
    auto const found = m_payload.find(key);
    return found == m_payload.end() ? nullptr : &*found;
}

// Null counts as present here, so a required text holding null fails in its reader with "invalid
// type: null, expected a string", not as a missing key.
nlohmann::json const& Arguments::required(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        refuse(key, fmt::format("command {} missing required key {}", m_command, key));
    return *value;
}

Uuid Arguments::uuid(std::string_view key) const
{
    auto const refuse_key = [&](std::string const& reason) { refuse(key, reason); };
    return value_or_refuse(read_uuid(required(key)), refuse_key);
}

std::string Arguments::text(std::string_view key) const
{
    return std::string(text_view(key));
}

// The view points into the string held by the payload and must not outlive it or a change to it;
// text() returns a copy instead.
std::string_view Arguments::text_view(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_string())
        refuse(key, type_mismatch(value, "a string"));
    return value.get_ref<std::string const&>();
}

bool Arguments::boolean(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_boolean())
        refuse(key, type_mismatch(value, "a boolean"));
    return value.get<bool>();
}

std::uint32_t Arguments::u32(std::string_view key) const
{
    auto const refuse_key = [&](std::string const& reason) { refuse(key, reason); };
    // The cast loses nothing, as the range check has already refused 4294967296 and above.
    return static_cast<std::uint32_t>(value_or_refuse(read_integer(required(key), "u32", 0, kU32Max), refuse_key));
}

std::uint64_t Arguments::u64(std::string_view key) const
{
    auto const refuse_key = [&](std::string const& reason) { refuse(key, reason); };
    return value_or_refuse(read_u64(required(key)), refuse_key);
}

// The limit becomes part of the message: 300 with a max of 255 is refused with "expected u64 at
// most 255".
std::uint64_t Arguments::u64_at_most(std::string_view key, std::uint64_t max) const
{
    auto const refuse_key = [&](std::string const& reason) { refuse(key, reason); };
    return static_cast<std::uint64_t>(value_or_refuse(read_integer(required(key), fmt::format("u64 at most {}", max), 0, max), refuse_key));
}

std::int64_t Arguments::integer(std::string_view key) const
{
    auto const refuse_key = [&](std::string const& reason) { refuse(key, reason); };
    return value_or_refuse(read_integer(required(key), "i64", kI64Min, kI64Max), refuse_key);
}

// Whole numbers pass too, so 3 reads as 3.0; a fraction keeps only float precision.
float Arguments::f32(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_number())
        refuse(key, type_mismatch(value, "f32"));
    return value.get<float>();
}

// The lambda calls the required reader, which looks the key up again and applies its own checks,
// so both forms accept the same values. The optional readers below follow the same pattern.
std::optional<Uuid> Arguments::optional_uuid(std::string_view key) const
{
    return unless_null(find(key), [&] { return uuid(key); });
}

std::optional<std::string> Arguments::optional_text(std::string_view key) const
{
    return unless_null(find(key), [&] { return text(key); });
}

std::optional<std::uint32_t> Arguments::optional_u32(std::string_view key) const
{
    return unless_null(find(key), [&] { return u32(key); });
}

std::optional<std::uint64_t> Arguments::optional_u64(std::string_view key) const
{
    return unless_null(find(key), [&] { return u64(key); });
}

std::optional<std::int64_t> Arguments::optional_integer(std::string_view key) const
{
    return unless_null(find(key), [&] { return integer(key); });
}

std::optional<float> Arguments::optional_f32(std::string_view key) const
{
    return unless_null(find(key), [&] { return f32(key); });
}

RecordFields::RecordFields(Arguments const& arguments, std::string_view key, nlohmann::json const& object)
    : m_arguments(arguments)
    , m_key(key)
    , m_object(object)
{
    // Finds the first pair not below the key paired with an empty field name. With (a, x), (b, y)
    // and (b, z) noted, key b lands on (b, y) and is refused for y; key aa also lands there, but
    // the name differs, so it passes.
    auto const repeated = m_arguments.m_duplicates.lower_bound({ std::string(key), std::string() });
    if (repeated != m_arguments.m_duplicates.end() && repeated->first == key)
        refuse(fmt::format("duplicate field `{}`", repeated->second));
}

// The message names the argument that holds the record, not the field, so a type mismatch does not
// tell which field was wrong.
void RecordFields::refuse(std::string_view reason) const
{
    m_arguments.refuse(m_key, reason);
}

// On a value that is not an object, the library's find() returns end(), so each field counts as
// missing.
nlohmann::json const* RecordFields::find(std::string_view field) const
{
    auto const found = m_object.find(field);
    return found == m_object.end() ? nullptr : &*found;
}

nlohmann::json const& RecordFields::required(std::string_view field) const
{
    auto const* value = find(field);
    if (!value)
        refuse(fmt::format("missing field `{}`", field));
    return *value;
}

// The match is exact, including case. With choices a and b, the value A is refused, and the
// message lists both choices in the order given.
std::string RecordFields::text_one_of(std::string_view field, std::span<std::string_view const> choices) const
{
    auto value = text(field);
    if (std::ranges::find(choices, value) == choices.end()) {
        std::vector<std::string> quoted;
        for (auto const choice : choices)
            quoted.push_back(fmt::format("`{}`", choice));
        refuse(fmt::format("unknown variant `{}`, expected one of {}", value, fmt::join(quoted, ", ")));
    }
    return value;
}

Uuid RecordFields::uuid(std::string_view field) const
{
    auto const refuse_field = [&](std::string const& reason) { refuse(reason); };
    return value_or_refuse(read_uuid(required(field)), refuse_field);
}

std::optional<Uuid> RecordFields::optional_uuid(std::string_view field) const
{
    return unless_null(find(field), [&] { return uuid(field); });
}

std::string RecordFields::text(std::string_view field) const
{
    auto const& value = required(field);
    if (!value.is_string())
        refuse(type_mismatch(value, "a string"));
    return value.get<std::string>();
}

bool RecordFields::boolean(std::string_view field) const
{
    auto const& value = required(field);
    if (!value.is_boolean())
        refuse(type_mismatch(value, "a boolean"));
    return value.get<bool>();
}

std::uint32_t RecordFields::u32(std::string_view field) const
{
    auto const refuse_field = [&](std::string const& reason) { refuse(reason); };
    return static_cast<std::uint32_t>(value_or_refuse(read_integer(required(field), "u32", 0, kU32Max), refuse_field));
}

std::int64_t RecordFields::integer(std::string_view field) const
{
    auto const refuse_field = [&](std::string const& reason) { refuse(reason); };
    return value_or_refuse(read_integer(required(field), "i64", kI64Min, kI64Max), refuse_field);
}

// Integers pass as well, though beyond 2^53 a double may hold only a rounded value.
double RecordFields::number(std::string_view field) const
{
    auto const& value = required(field);
    if (!value.is_number())
        refuse(type_mismatch(value, "f64"));
    return value.get<double>();
}

std::optional<std::string> RecordFields::optional_text(std::string_view field) const
{
    return unless_null(find(field), [&] { return text(field); });
}

std::optional<std::int64_t> RecordFields::optional_integer(std::string_view field) const
{
    return unless_null(find(field), [&] { return integer(field); });
}

std::optional<double> RecordFields::optional_number(std::string_view field) const
{
    return unless_null(find(field), [&] { return number(field); });
}

std::optional<bool> RecordFields::optional_boolean(std::string_view field) const
{
    return unless_null(find(field), [&] { return boolean(field); });
}

// An empty object gives an empty list, not none. Entries come out sorted by name, as the library's
// default object type stores them, and a null entry is refused like any other non-string.
std::optional<std::vector<std::pair<std::string, std::string>>> RecordFields::optional_text_map(std::string_view field) const
{
    auto const* value = find(field);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_object())
        refuse(type_mismatch(*value, "a map"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto const& [name, entry] : value->items()) {
        if (!entry.is_string())
            refuse(type_mismatch(entry, "a string"));
        entries.emplace_back(name, entry.get<std::string>());
    }
    return entries;
}

// Returns a copy of the value without checking its kind, which is left to the caller.
std::optional<nlohmann::json> RecordFields::optional_raw(std::string_view field) const
{
    auto const* value = find(field);
    if (!value || value->is_null())
        return std::nullopt;
    return *value;
}

// Entries are only added to duplicates, never cleared, and those found before a syntax error stay
// in it even though the result is none.
std::optional<nlohmann::json> parse_payload(std::string_view text, DuplicateFields& duplicates)
{
    // Keys seen so far in each open object, and the argument key the current depth sits under.
    std::vector<std::set<std::string>> open_objects;
    std::string argument_key;
    // For {"a":{"x":1,"x":2}}, key a arrives at depth 1 and becomes the argument key; x arrives
    // twice at depth 2, the second insert fails, and (a, x) is noted.
    auto const on_event = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start: open_objects.emplace_back(); break;
        case Event::object_end: open_objects.pop_back(); break;
        case Event::key: {
            auto const& key = parsed.get_ref<std::string const&>();
            if (depth == 1)
                argument_key = key;
            // Repeats at depth 1 are not noted. Deeper ones are filed under the top-level argument
            // however far down they sit, so a repeat in a nested object also refuses the record
            // around it.
            if (!open_objects.empty() && !open_objects.back().insert(key).second && depth > 1)
                duplicates.emplace(argument_key, key);
            break;
        }
        default: break;
        }
        // Returning false would make the parser drop the element; this callback only observes.
        return true;
    };
    auto parsed = parse_json_text(text, on_event);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

}
