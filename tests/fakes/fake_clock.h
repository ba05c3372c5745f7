#pragma once

#include <atomic>

#include "platform/clock.h"

namespace mervalo::test {

class FakeClock final : public platform::Clock {
public:
    Instant now() const override { return Instant(elapsed()); }
    WallTime wall_now() const override
    {
        return WallTime(std::chrono::sys_days { std::chrono::January / 1 / 2026 })
            + std::chrono::duration_cast<WallTime::duration>(elapsed());
    }
    void advance(std::chrono::nanoseconds step) { m_elapsed_ns += step.count(); }

private:
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(m_elapsed_ns.load()); }

    // Starts an hour in, so that "an hour ago" is still a valid instant.
    std::atomic<std::int64_t> m_elapsed_ns { std::chrono::nanoseconds(std::chrono::hours(1)).count() };
};

}
