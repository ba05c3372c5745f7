#pragma once

#include <atomic>

#include "platform/clock.h"

namespace mervalo::test {

class FakeClock final : public platform::Clock {
public:
    Instant now() const override { return Instant(m_elapsed.load()); }
    WallTime wall_now() const override { return WallTime(std::chrono::sys_days { std::chrono::January / 1 / 2026 }) + m_elapsed.load(); }
    void advance(std::chrono::nanoseconds step) { m_elapsed += step; }

private:
    std::atomic<std::chrono::nanoseconds> m_elapsed { std::chrono::hours(1) };
};

}
