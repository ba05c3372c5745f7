#pragma once

#include <chrono>
#include <optional>

namespace mervalo::cli {

// Runs the detection thread on this computer's processes and windows as if a user were signed
// in, printing each event it sends, until the time is up or SIGINT or SIGTERM arrives. Answers
// the exit code.
[[nodiscard]] int watch_meetings(std::optional<std::chrono::seconds> duration);

}
