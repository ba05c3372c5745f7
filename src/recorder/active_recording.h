#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "util/uuid.h"

namespace mervalo::recorder {

// The recording that runs, from the end of a successful start until a stop or discard takes it
// out. It owns the capture handles and the writer thread, so dropping it releases them.
struct ActiveRecording {
    Uuid session_id;
    std::string title;
    std::string source;
    platform::Clock::Instant started;
    platform::Clock::WallTime started_wall;
    std::chrono::nanoseconds paused_total { 0 };
    std::optional<platform::Clock::Instant> paused_since;
    std::optional<platform::Clock::WallTime> paused_at;
    std::optional<Uuid> meeting_id;
    bool system_fell_back { false };
};

// Whole seconds recorded, pauses left out (a pause in progress counts up to now); never negative.
[[nodiscard]] std::uint64_t active_seconds(ActiveRecording const&, platform::Clock::Instant now);

}
