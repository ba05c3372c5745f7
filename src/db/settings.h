#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "error/app_error.h"

namespace mervalo::db {

// Plain settings: text values under exact, case-sensitive keys in app_settings.

// Absent when the key has no row; a Database error for a secure setting's row, whose plain
// value is NULL.
[[nodiscard]] Result<std::optional<std::string>> read_setting(SharedDatabase&, std::string_view key);
// Sets the plain value and leaves a sealed value in the same row as it is.
[[nodiscard]] Result<void> upsert_setting(SharedDatabase&, std::string_view key, std::string_view value);
// A key without a row is no failure.
[[nodiscard]] Result<void> delete_setting(SharedDatabase&, std::string_view key);

}
