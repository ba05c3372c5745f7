/*
 * Formats clock readings in the system's time zone. The calendar fields come from localtime_r, and
 * the milliseconds, which std::tm cannot hold, are taken from the time point itself.
 */
#include "log/local_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace mervalo::log {

namespace {

long milliseconds_of(std::chrono::system_clock::time_point at)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000);
}

}

std::tm local_calendar_time(std::chrono::system_clock::time_point at)
{
    std::time_t const seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return local;
}

std::string local_rfc3339(std::chrono::system_clock::time_point at)
{
    std::tm const local = local_calendar_time(at);
    // tm_gmtoff counts seconds east of UTC. -12600 gives -210 minutes, printed as "-03:30"; the
    // sign is split off so that it does not appear in both the hours and the minutes.
    long const offset_minutes = local.tm_gmtoff / 60;
    char const sign = offset_minutes < 0 ? '-' : '+';
    long const magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}{}{:02}:{:02}", local, milliseconds_of(at), sign, magnitude / 60, magnitude % 60);
}

std::string local_time_of_day(std::chrono::system_clock::time_point at)
{
    return fmt::format("{:%H:%M:%S}.{:03}", local_calendar_time(at), milliseconds_of(at));
}

}
