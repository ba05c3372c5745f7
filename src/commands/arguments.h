#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/uuid.h"

namespace mervalo::commands {

// A call's argument could not be read. The dispatcher refuses the call with its text before
// the command does any work; nothing is logged.
struct ArgumentError {
    std::string message;
};

// Object keys that appeared twice in a call's payload, as "<argument key>/<field>" pairs. JSON
// objects keep one value per key, so the reader that parsed the text records the repeats.
using DuplicateFields = std::set<std::pair<std::string, std::string>>;

// Reads one call's arguments by their camel-case keys. Every reader throws ArgumentError with
// the refusal's full text: "invalid args `{key}` for command `{command}`: {reason}".
class Arguments {
public:
    Arguments(std::string_view command, nlohmann::json const& payload, DuplicateFields const& duplicates);

    [[nodiscard]] Uuid uuid(std::string_view key) const;
    [[nodiscard]] std::string text(std::string_view key) const;
    // The same text without a copy, valid while the call's payload is: for the large pieces of
    // data the page streams in (a base64 chunk is some 85 kB).
    [[nodiscard]] std::string_view text_view(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] std::uint32_t u32(std::string_view key) const;
    [[nodiscard]] std::uint64_t u64(std::string_view key) const;
    // A u64 of at most `max`; a larger one is refused as out of range.
    [[nodiscard]] std::uint64_t u64_at_most(std::string_view key, std::uint64_t max) const;
    [[nodiscard]] std::int64_t integer(std::string_view key) const;
    [[nodiscard]] float f32(std::string_view key) const;

    // Null and an absent key both mean "not given".
    [[nodiscard]] std::optional<Uuid> optional_uuid(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view key) const;
    [[nodiscard]] std::optional<std::uint32_t> optional_u32(std::string_view key) const;
    [[nodiscard]] std::optional<std::uint64_t> optional_u64(std::string_view key) const;
    [[nodiscard]] std::optional<std::int64_t> optional_integer(std::string_view key) const;
    [[nodiscard]] std::optional<float> optional_f32(std::string_view key) const;

    // An object argument, read into a record by `read_record(RecordFields&)`.
    template <typename ReadRecord>
    [[nodiscard]] auto record(std::string_view key, ReadRecord read_record) const;
    // An array of objects, each read like `record`.
    template <typename ReadRecord>
    [[nodiscard]] auto records(std::string_view key, ReadRecord read_record) const;

private:
    friend class RecordFields;

    [[nodiscard]] nlohmann::json const* find(std::string_view key) const;
    [[nodiscard]] nlohmann::json const& required(std::string_view key) const;
    [[noreturn]] void refuse(std::string_view key, std::string_view reason) const;

    std::string_view m_command;
    nlohmann::json const& m_payload;
    DuplicateFields const& m_duplicates;
};

// The fields of one object argument; failures read "missing field `x`", "duplicate field `x`"
// or the value's type error, inside the argument's refusal text.
class RecordFields {
public:
    RecordFields(Arguments const& arguments, std::string_view key, nlohmann::json const& object);

    [[nodiscard]] Uuid uuid(std::string_view field) const;
    [[nodiscard]] std::string text(std::string_view field) const;
    // A text that must be one of `choices`; any other reads "unknown variant `x`, expected one of ...".
    [[nodiscard]] std::string text_one_of(std::string_view field, std::span<std::string_view const> choices) const;
    [[nodiscard]] bool boolean(std::string_view field) const;
    [[nodiscard]] std::uint32_t u32(std::string_view field) const;
    [[nodiscard]] std::int64_t integer(std::string_view field) const;
    [[nodiscard]] double number(std::string_view field) const;
    [[nodiscard]] std::optional<Uuid> optional_uuid(std::string_view field) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view field) const;
    [[nodiscard]] std::optional<std::int64_t> optional_integer(std::string_view field) const;
    [[nodiscard]] std::optional<double> optional_number(std::string_view field) const;
    [[nodiscard]] std::optional<bool> optional_boolean(std::string_view field) const;
    // A map of text to text (for example request headers); absent or null gives none.
    [[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> optional_text_map(std::string_view field) const;
    // The field's JSON value as sent, for records that keep it whole.
    [[nodiscard]] std::optional<nlohmann::json> optional_raw(std::string_view field) const;

private:
    [[nodiscard]] nlohmann::json const* find(std::string_view field) const;
    [[nodiscard]] nlohmann::json const& required(std::string_view field) const;
    [[noreturn]] void refuse(std::string_view reason) const;

    Arguments const& m_arguments;
    std::string_view m_key;
    nlohmann::json const& m_object;
};

// "invalid type: string \"6\", expected u32", in the wording of the usual JSON readers.
[[nodiscard]] std::string type_mismatch(nlohmann::json const& value, std::string_view expected);

template <typename ReadRecord>
auto Arguments::record(std::string_view key, ReadRecord read_record) const
{
    auto const& value = required(key);
    if (!value.is_object())
        refuse(key, type_mismatch(value, "a map"));
    RecordFields fields(*this, key, value);
    return read_record(fields);
}

template <typename ReadRecord>
auto Arguments::records(std::string_view key, ReadRecord read_record) const
{
    auto const& value = required(key);
    if (!value.is_array())
        refuse(key, type_mismatch(value, "a sequence"));
    std::vector<decltype(read_record(std::declval<RecordFields&>()))> out;
    out.reserve(value.size());
    for (auto const& item : value) {
        if (!item.is_object())
            refuse(key, type_mismatch(item, "a map"));
        RecordFields fields(*this, key, item);
        out.push_back(read_record(fields));
    }
    return out;
}

// Parses a payload's text, recording object keys that appear twice below an argument key.
[[nodiscard]] std::optional<nlohmann::json> parse_payload(std::string_view text, DuplicateFields& duplicates);

}
