#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "store_update/controller.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::platform {
class Shell;
}

namespace mervalo::store_update {

inline constexpr std::string_view kStoreUpdateEvent = "mervalo://store-update";

// The service as this build runs it. No store delivers this build, so it is never packaged:
// its back end answers "not available", the status stays "unavailable" and no check ever runs.
// The other parts are the real ones: the marker in the settings, lines in the log file, the
// status sent to every window.
[[nodiscard]] std::shared_ptr<StoreUpdateController> build_store_update_service(std::filesystem::path const& data_dir,
    std::shared_ptr<db::SharedDatabase>, platform::Shell&, RecordingBusyProbe, std::function<void()> checkpoint_before_install);

}
