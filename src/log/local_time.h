/*
 * Declares conversions from a system clock reading to local calendar fields and to log timestamps
 * with milliseconds.
 */
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace mervalo::log {

[[nodiscard]] std::tm local_calendar_time(std::chrono::system_clock::time_point);
// "2026-05-01T09:30:00.123+03:00"
[[nodiscard]] std::string local_rfc3339(std::chrono::system_clock::time_point);
// "09:30:00.123"
[[nodiscard]] std::string local_time_of_day(std::chrono::system_clock::time_point);

}
