#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::app {

// Reads an environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

[[nodiscard]] Environment process_environment();
// The home folder of the account in the user database, for a process without HOME.
[[nodiscard]] std::optional<std::filesystem::path> account_home_folder();

// The data folder: MERVALO_DATA_DIR when it names one (an empty value names nothing), else
// "Mervalo" under $XDG_DATA_HOME, else under ~/.local/share. Storage "no local app data
// directory" when there is no home folder at all.
[[nodiscard]] Result<std::filesystem::path> resolve_data_dir(Environment const&, std::optional<std::filesystem::path> account_home);

}
