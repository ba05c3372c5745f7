#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace mervalo::store_update {

// Where the store-update service writes its lines: every one is kept in the application's log
// file as well as the console, since an install may end the process before anyone looks.
using LogSink = std::function<void(std::string_view)>;

[[nodiscard]] LogSink store_update_log_sink(std::filesystem::path data_dir);

inline constexpr std::string_view kLogTarget = "mervalo_lib::store_update";

}
