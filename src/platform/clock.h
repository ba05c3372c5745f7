#pragma once

#include <chrono>

namespace mervalo::platform {

// Time as the core reads it, so tests can move it by hand.
class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic: for timeouts, sighting times and elapsed recording time.
    [[nodiscard]] virtual Instant now() const = 0;
    // Calendar time: for stored dates.
    [[nodiscard]] virtual WallTime wall_now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
};

}
