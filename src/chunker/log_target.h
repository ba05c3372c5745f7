#pragma once

#include <string_view>

namespace mervalo::chunker {

// The target of every log event of the chunker, whichever of its files writes it.
inline constexpr std::string_view kLogTarget = "mervalo_lib::chunker";

}
