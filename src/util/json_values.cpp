/*
 * Converts floats and optional values into forms ready for JSON output.
 */
#include "util/json_values.h"

#include <charconv>

#include <fmt/format.h>

namespace mervalo {

double json_float(float value)
{
    // fmt prints the fewest digits that identify the float; parsing them gives the double nearest
    // that decimal.
    auto const text = fmt::format("{}", value);
    double decimal = 0;
    std::from_chars(text.data(), text.data() + text.size(), decimal);
    return decimal;
}

nlohmann::ordered_json json_or_null(std::optional<std::string> const& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json json_or_null(std::optional<Uuid> const& id)
{
    return id ? nlohmann::ordered_json(id->to_string()) : nlohmann::ordered_json(nullptr);
}

}
