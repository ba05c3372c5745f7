/*
 * Builds a working application state around a temporary database and turns the dispatcher's
 * callback reply into a plain return value. The constructor fills the state in order of need: the
 * database and key come first, then the recorder that takes both, then the update service, whose
 * busy check asks that recorder.
 */
#include "support/app_harness.h"

#include <future>
#include <stdexcept>

#include "db/database.h"
#include "detection/detection_state.h"
#include "platform/linux/x11_window_list.h"
#include "recorder/recorder.h"
#include "store_update/service.h"

namespace mervalo::test {

AppHarness::AppHarness(platform::Clock const& clock, platform::FileSystem& file_system, commands::CommandTable table)
{
    state.data_dir = data.path();
    state.audio_key.bytes.fill(7);
    auto db = db::open_database(data / "mervalo.sqlite");
    if (!db)
        throw std::runtime_error("open_database failed: " + debug_string(db.error()));
    state.db = *db;
    state.recorder = std::make_shared<recorder::Recorder>(state.data_dir, state.db, state.audio_key, clock,
        audio::CaptureServices { .backend = audio }, file_system);
    state.detection = std::make_shared<detection::DetectionState>();
    state.store_update = store_update::build_store_update_service(
        state.data_dir, state.db, shell, [this] { return recorder::recording_busy(*state.recorder); }, [] {});
    dispatcher = std::make_unique<commands::Dispatcher>(commands::CommandContext { state, shell, pool, platform::open_x11_window_list }, std::move(table));
}

nlohmann::ordered_json AppHarness::call(std::string_view name, nlohmann::json const& args)
{
    std::promise<nlohmann::ordered_json> answer;
    auto future = answer.get_future();
    // The callback holds a reference to the local promise, so this frame must last until the reply
    // arrives, which get() ensures. A refused dispatch returns before that wait.
    if (!dispatcher->dispatch_invoke(name, args, [&answer](nlohmann::ordered_json reply) { answer.set_value(std::move(reply)); }))
        return commands::refusal_reply("Command " + std::string(name) + " not found");
    return future.get();
}

}
