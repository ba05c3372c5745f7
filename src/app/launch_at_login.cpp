#include "app/launch_at_login.h"

#include <fstream>

#include <fmt/format.h>

namespace mervalo::app {
namespace {

std::optional<std::filesystem::path> autostart_entry(Environment const& environment)
{
    if (auto const config = environment("XDG_CONFIG_HOME"); config && config->starts_with('/'))
        return std::filesystem::path(*config) / "autostart" / "mervalo.desktop";
    if (auto const home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / "autostart" / "mervalo.desktop";
    return std::nullopt;
}

// Desktop entries quote arguments with double quotes and escape these characters inside them.
std::string quoted_exec(std::filesystem::path const& program)
{
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

}

Result<void> set_launch_at_login(Environment const& environment, std::filesystem::path const& program, bool enabled)
{
    auto const entry = autostart_entry(environment);
    if (!entry)
        return fail(AppError::storage("no configuration folder for the autostart entry"));
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(*entry, error);
        if (error)
            return fail(AppError::storage(fmt::format("autostart entry {}: {}", entry->string(), error.message())));
        return {};
    }
    std::filesystem::create_directories(entry->parent_path(), error);
    std::ofstream file(*entry, std::ios::trunc);
    file << fmt::format("[Desktop Entry]\nType=Application\nName=Mervalo\nExec={} --autostart\nX-GNOME-Autostart-enabled=true\n",
        quoted_exec(program));
    file.close();
    if (!file)
        return fail(AppError::storage(fmt::format("autostart entry {} could not be written", entry->string())));
    return {};
}

bool launch_at_login_enabled(Environment const& environment)
{
    auto const entry = autostart_entry(environment);
    std::error_code ignored;
    return entry && std::filesystem::is_regular_file(*entry, ignored);
}

}
