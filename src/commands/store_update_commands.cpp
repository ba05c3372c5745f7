/*
 * Answers the page's commands on the app version and on store updates. The version and the store
 * page are constants; the other commands fetch the update controller through service_of and turn
 * its answer into JSON. The two install commands also pass on the main window's state, read at the
 * moment of the call.
 */
#include "commands/store_update_commands.h"

#include "app_info.h"
#include "commands/window_commands.h"
#include "platform/shell.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "store_update/controller.h"

namespace mervalo::commands {

namespace {

using store_update::StoreUpdateController;

// Turns an absent service into an error that TRY hands back to the page, so handlers can use the
// pointer without a null test. The application state keeps ownership; the pointer is only borrowed
// for the command.
Result<StoreUpdateController*> service_of(CommandContext& context)
{
    if (!context.state.store_update)
        return fail(AppError::internal("store update service not registered"));
    return context.state.store_update.get();
}

// This platform has no store application or store listing to open.
constexpr bool kStorePageAvailable = false;

}

void add_store_update_commands(CommandTable& table)
{
    table.add("app_version", [](CommandContext&, Arguments const&) -> Result<nlohmann::ordered_json> { return std::string(kAppVersion); });
    table.add("is_msix_packaged", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(service_of(context))->is_packaged();
    });
    table.add("store_update_status", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(service_of(context))->status_snapshot();
    });
    table.add("store_update_check_now", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(service_of(context))->run_check();
    });
    table.add("install_store_update", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        auto* const service = TRY(service_of(context));
        MainWindowState const window = main_window_state(context.shell);
        // The last argument is true while the main window is hidden or minimized, since
        // main_window_state does not count a minimized window as shown.
        return store_update::outcome_text(service->run_install(store_update::InstallTrigger::User, 0, !window.shown));
    });
    table.add("store_update_try_auto_install", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // The page reports uploads and imports itself. The other facts for the decision, such as
        // running time, recording and window state, are gathered here.
        bool const uploading = arguments.boolean("uploading");
        bool const importing = arguments.boolean("importing");
        auto* const service = TRY(service_of(context));
        MainWindowState const window = main_window_state(context.shell);
        store_update::InstallContext const install {
            .seconds_since_start = service->seconds_since_start(),
            .recording_busy = service->recording_busy(),
            .uploading = uploading,
            .importing = importing,
            .main_window_shown = window.shown,
            .main_window_focused = window.focused,
        };
        return store_update::outcome_text(service->auto_install_decision(install));
    });
    table.add("store_update_open_store", [](CommandContext&, Arguments const&) -> Result<nlohmann::ordered_json> { return kStorePageAvailable; });
}

}
