#pragma once

#include <chrono>
#include <string>

namespace mervalo {

// "2026-05-01T09:30:00.5+00:00" style UTC text with 0, 3, 6 or 9 fractional digits, the fewest
// that show the time exactly, and the offset written as +00:00.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point);

}
