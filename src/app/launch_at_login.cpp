#include "app/launch_at_login.h"

#include <fstream>

#include <fmt/format.h>


namespace mervalo::app {
namespace {

std::optional<std::filesystem::path> autostart_folder(Environment const& environment)
{
    if (auto const config = environment("XDG_CONFIG_HOME"); config && config->starts_with('/'))
        return std::filesystem::path(*config) / "autostart";
    if (auto const home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / "autostart";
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

void set_launch_at_login(Environment const& environment, std::filesystem::path const& program, bool enabled)
{
    auto const folder = autostart_folder(environment);
    if (!folder)
        return;
    auto const entry = *folder / "mervalo.desktop";
    std::error_code ignored;
    if (!enabled) {
        std::filesystem::remove(entry, ignored);
        return;
    }
    std::filesystem::create_directories(*folder, ignored);
    std::ofstream(entry, std::ios::trunc) << fmt::format("[Desktop Entry]\nType=Application\nName=Mervalo\n"
                                                         "Exec={} --autostart\nX-GNOME-Autostart-enabled=true\n",
        quoted_exec(program));
}

}
