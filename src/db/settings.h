#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Secure settings: sealed bytes in the same table, under keys the caller gives their own prefix.

// Absent when the key has no row or no sealed value.
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> read_sealed_setting(SharedDatabase&, std::string_view key);
// Sets the sealed value and clears a plain value in the same row.
[[nodiscard]] Result<void> upsert_sealed_setting(SharedDatabase&, std::string_view key, std::span<std::uint8_t const> sealed);

}
