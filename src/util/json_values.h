#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/uuid.h"

namespace mervalo {

// A 32-bit float as the shortest decimal that reads back as the same float, for JSON: 0.1f is
// written 0.1, not as the nearest double, 0.10000000149011612.
[[nodiscard]] double json_float(float);

// The value, or JSON null when there is none; ids in their hyphenated lower-case text.
[[nodiscard]] nlohmann::ordered_json json_or_null(std::optional<std::string> const&);
[[nodiscard]] nlohmann::ordered_json json_or_null(std::optional<Uuid> const&);

}
