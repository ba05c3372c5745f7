/*
 * Formats a time point as UTC text from its whole seconds and the nanoseconds left over.
 */
#include "util/time_text.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace mervalo {

std::string rfc3339_utc(std::chrono::system_clock::time_point at)
{
    // Rounding down, not toward zero, keeps the remainder from going negative before 1970: -0.5 s
    // becomes second -1 plus 500,000,000 ns, shown as ".500".
    auto const seconds = std::chrono::floor<std::chrono::seconds>(at);
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(at - seconds).count();
    std::string fraction;
    if (nanoseconds % 1'000'000 == 0 && nanoseconds != 0)
        fraction = fmt::format(".{:03}", nanoseconds / 1'000'000);
    else if (nanoseconds % 1'000 == 0 && nanoseconds != 0)
        fraction = fmt::format(".{:06}", nanoseconds / 1'000);
    else if (nanoseconds != 0)
        fraction = fmt::format(".{:09}", nanoseconds);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}{}+00:00", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)), fraction);
}

}
