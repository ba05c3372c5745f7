#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::app {

// The text of the start-up failure dialog: the key store's wording for a key failure, the
// general wording for anything else.
[[nodiscard]] std::string startup_failure_message(AppError const&, std::string_view support_email);

}
