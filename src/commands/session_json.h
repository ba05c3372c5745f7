#pragma once

#include <nlohmann/json.hpp>

#include "db/sessions.h"

namespace mervalo::commands {

// A session row as the page receives it, keys in a fixed order.
[[nodiscard]] nlohmann::ordered_json session_row_json(db::SessionRow const&);
// A chunk row as the page receives it, keys in a fixed order.
[[nodiscard]] nlohmann::ordered_json chunk_record_json(db::ChunkRecord const&);

}
