#pragma once

#include <string>
#include <string_view>

namespace mervalo::http {

// Letter case changed by ASCII rules only, as HTTP names, schemes and hosts are compared.
[[nodiscard]] std::string ascii_lower(std::string_view);
[[nodiscard]] std::string ascii_upper(std::string_view);
// Without leading and trailing spaces and tabs.
[[nodiscard]] std::string_view trim_whitespace(std::string_view);

// The bytes read as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

}
