#include "commands/retry_delay.h"

#include <algorithm>
#include <bit>
#include <random>

#include <fmt/format.h>

namespace mervalo::commands {

namespace {

constexpr std::uint64_t kMaxBaseSeconds = 300;
constexpr std::uint32_t kMaxShift = 16;

}

std::uint64_t retry_delay_seconds(std::uint32_t n, double unit_factor)
{
    if (n == 0)
        return 1;
    std::uint32_t const shift = std::min(n - 1, kMaxShift);
    std::uint64_t const base = std::min<std::uint64_t>(std::uint64_t { 2 } << shift, kMaxBaseSeconds);
    double const factor = std::clamp(unit_factor, 0.0, 1.0);
    // Whole seconds, where a value within half a nanosecond below a second counts as that second.
    auto const nanoseconds = static_cast<std::uint64_t>(static_cast<double>(base) * factor * 1e9 + 0.5);
    return std::max<std::uint64_t>(nanoseconds / 1'000'000'000, 1);
}

double draw_unit_factor()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    // The top 52 bits as the fraction of a double in [1, 2), scaled so that 1 is reachable.
    std::uint64_t const bits = (generator() >> 12) | std::bit_cast<std::uint64_t>(1.0);
    double const unit = (std::bit_cast<double>(bits) - 1.0) * 1.0000000000000002;
    return std::clamp(unit, 0.0, 1.0);
}

std::uint64_t sync_retry_delay_seconds(std::uint32_t attempt)
{
    return retry_delay_seconds(attempt + 1, draw_unit_factor());
}

std::string seconds_later_modifier(std::uint64_t seconds)
{
    return fmt::format("+{} seconds", seconds);
}

}
