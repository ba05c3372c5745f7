#pragma once

#include <cstdint>
#include <string>

namespace mervalo::commands {

// How long a failed upload, registration or finalisation waits before its next attempt, for
// the n-th attempt: min(2^n, 300) seconds times `unit_factor` (in [0, 1]), in whole seconds,
// at least 1. n = 0 (a wrapped attempt counter) waits 1 second.
[[nodiscard]] std::uint64_t retry_delay_seconds(std::uint32_t n, double unit_factor);

// A uniform factor in [0, 1] from the calling thread's own generator, seeded from the system.
[[nodiscard]] double draw_unit_factor();

// The delay for an attempt number as given by the page: n is attempt + 1, wrapping.
[[nodiscard]] std::uint64_t sync_retry_delay_seconds(std::uint32_t attempt);

// SQLite's date modifier for a delay: "+{} seconds".
[[nodiscard]] std::string seconds_later_modifier(std::uint64_t seconds);

}
