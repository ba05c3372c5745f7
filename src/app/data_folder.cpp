/*
 * Picks the data folder by trying candidates in order and returning the first that qualifies. The
 * variables and the account's home come in as parameters, so the choice itself reads no process
 * state; the other two public functions supply the real values. Nothing here creates the folder or
 * checks that it exists.
 */
#include "app/data_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace mervalo::app {
namespace {

std::optional<std::string> non_empty(Environment const& environment, std::string_view name)
{
    auto value = environment(name);
    return value && !value->empty() ? value : std::nullopt;
}

}

Environment process_environment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        auto const* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::optional<std::filesystem::path> account_home_folder()
{
    // getpwuid answers null for a user without an entry, and its result may be overwritten by a
    // later call, so the path is copied out at once.
    auto const* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir && *entry->pw_dir ? std::optional<std::filesystem::path>(entry->pw_dir) : std::nullopt;
}

Result<std::filesystem::path> resolve_data_dir(Environment const& environment, std::optional<std::filesystem::path> account_home)
{
    // Taken as given, even when relative, unlike XDG_DATA_HOME below.
    if (auto const chosen = non_empty(environment, "MERVALO_DATA_DIR"))
        return std::filesystem::path(*chosen);
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (auto const data_home = non_empty(environment, "XDG_DATA_HOME"); data_home && data_home->starts_with('/'))
        return std::filesystem::path(*data_home) / "Mervalo";
    if (auto const home = non_empty(environment, "HOME"))
        return std::filesystem::path(*home) / ".local" / "share" / "Mervalo";
    if (account_home)
        return *account_home / ".local" / "share" / "Mervalo";
    return fail(AppError::storage("no local app data directory"));
}

}
