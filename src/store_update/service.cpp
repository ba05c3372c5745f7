/*
 * Assembles the controller's parts and creates it as not packaged. Nothing is started here: the
 * caller still has to call start() on the result.
 */
#include "store_update/service.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "app_info.h"
#include "platform/shell.h"

namespace mervalo::store_update {

std::shared_ptr<StoreUpdateController> build_store_update_service(std::filesystem::path const& data_dir,
    std::shared_ptr<db::SharedDatabase> db, platform::Shell& shell, RecordingBusyProbe recording_busy,
    std::function<void()> checkpoint_before_install)
{
    // The initializers must follow the member order of StoreUpdateParts. emit_status holds the
    // shell by reference, so the shell has to outlive whatever can still emit a status, while
    // data_dir is copied and may go away after this call.
    StoreUpdateParts parts {
        .backend = std::make_unique<UnsupportedStoreBackend>(),
        .markers = std::make_unique<SettingsInstallMarkerStore>(std::move(db)),
        .log = store_update_log_sink(data_dir),
        .emit_status = [&shell](StoreUpdateStatus const& status) { shell.emit(kStoreUpdateEvent, nlohmann::ordered_json(status)); },
        .install_hook = [](InstallHookState) { },
        .recording_busy = std::move(recording_busy),
        .checkpoint_before_install = std::move(checkpoint_before_install),
        .clock = std::make_shared<platform::SystemClock>(),
        .sleep = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); },
    };
    return StoreUpdateController::create(std::string(kAppVersion), Packaging::NotPackaged, std::move(parts));
}

}
