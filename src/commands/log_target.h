#pragma once

#include <string_view>

namespace mervalo::commands {

// The target of every log event of the commands, whichever of its files writes it.
inline constexpr std::string_view kLogTarget = "mervalo_lib::commands";

}
