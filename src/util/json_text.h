#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace mervalo {

// Parses JSON text as nlohmann's reader does (a discarded value when the text is not JSON), but
// reads long strings of plain ASCII that are object members, as the base64 pieces of data the
// page streams in are, with one copy each instead of a character at a time: the reader's
// growing buffers cost some twenty times the decode of the data itself. `callback` sees such a
// string as null.
[[nodiscard]] nlohmann::json parse_json_text(std::string_view text, nlohmann::json::parser_callback_t const& callback = nullptr);

}
