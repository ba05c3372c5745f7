#pragma once

#include <string_view>

namespace mervalo::update {

// The target of every log event of the updater, whichever of its files writes it.
inline constexpr std::string_view kLogTarget = "mervalo_lib::updater";

}
