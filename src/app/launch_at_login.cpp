/*
 * Turns launch at login on or off by writing or removing one desktop file, and reads the setting
 * back by looking whether that file exists. Both directions get the path from autostart_entry(),
 * so they agree as long as the environment and the kind of item stay the same. The file's content
 * is never read back, so an entry edited to be inactive still counts as enabled.
 */
#include "app/launch_at_login.h"

#include <fstream>

#include <fmt/format.h>

namespace mervalo::app {
namespace {

std::optional<std::filesystem::path> autostart_entry(Environment const& environment, LoginItem const& item)
{
    std::string_view const name = item.data_dir ? "mervalo-development.desktop" : "mervalo.desktop";
    if (auto const config = environment("XDG_CONFIG_HOME"); config && config->starts_with('/'))
        return std::filesystem::path(*config) / "autostart" / name;
    if (auto const home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / "autostart" / name;
    return std::nullopt;
}

// Desktop entries quote arguments with double quotes and escape these characters inside them.
std::string quoted_argument(std::string_view argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// An item without a data folder gives just the quoted program. With folder /tmp/d and program
// /opt/m the result is: env "MERVALO_DATA_DIR=/tmp/d" "/opt/m".
std::string exec_line(LoginItem const& item)
{
    auto const program = quoted_argument(item.program.string());
    if (!item.data_dir)
        return program;
    // A relative folder would be resolved against whatever working directory the login session
    // starts the program in.
    auto const data_dir = std::filesystem::absolute(*item.data_dir).string();
    return fmt::format("env {} {}", quoted_argument("MERVALO_DATA_DIR=" + data_dir), program);
}

}

Result<void> set_launch_at_login(Environment const& environment, LoginItem const& item, bool enabled)
{
    auto const entry = autostart_entry(environment, item);
    if (!entry)
        return fail(AppError::storage("no configuration folder for the autostart entry"));
    std::error_code error;
    if (!enabled) {
        // Removing a file that is not there sets no error, so disabling twice succeeds.
        std::filesystem::remove(*entry, error);
        if (error)
            return fail(AppError::storage(fmt::format("autostart entry {}: {}", entry->string(), error.message())));
        return {};
    }
    // The error is not looked at here: without the folder the file cannot be opened, and the check
    // below reports that.
    std::filesystem::create_directories(entry->parent_path(), error);
    std::ofstream file(*entry, std::ios::trunc);
    file << fmt::format("[Desktop Entry]\nType=Application\nName=Mervalo\nExec={} --autostart\nX-GNOME-Autostart-enabled=true\n",
        exec_line(item));
    // Closing writes out what is buffered, so a late write failure shows in the check that
    // follows.
    file.close();
    if (!file)
        return fail(AppError::storage(fmt::format("autostart entry {} could not be written", entry->string())));
    return {};
}

bool launch_at_login_enabled(Environment const& environment, LoginItem const& item)
{
    auto const entry = autostart_entry(environment, item);
    std::error_code ignored;
    return entry && std::filesystem::is_regular_file(*entry, ignored);
}

}
