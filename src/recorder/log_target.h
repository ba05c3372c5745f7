#pragma once

#include <string_view>

namespace mervalo::recorder {

// The target of every log event of the recorder, whichever of its files writes it.
inline constexpr std::string_view kLogTarget = "mervalo_lib::recorder";

}
