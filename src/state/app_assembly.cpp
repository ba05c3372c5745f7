/*
 * Assembles the shared application state and handles the two moments around it: creating the
 * folders beforehand and flushing the recorder at exit. build_app_state makes the recorder before
 * the store-update service, because that service is given callbacks that use the recorder and the
 * database.
 */
#include "state/app_assembly.h"

#include "db/database.h"
#include "detection/detection_state.h"
#include "fs/private_files.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "recorder/stop.h"
#include "state/app_state.h"
#include "store_update/service.h"

namespace mervalo::state {

Result<void> create_data_folders(std::filesystem::path const& data_dir)
{
    for (auto const& folder : { data_dir, data_dir / "recordings", data_dir / "logs" }) {
        if (auto const error = fs::create_private_directories(folder))
            return fail(storage_error_from_io(error));
    }
    return {};
}

std::shared_ptr<AppState> build_app_state(std::filesystem::path const& data_dir, std::shared_ptr<db::SharedDatabase> database,
    crypto::AudioKey audio_key, platform::Clock const& clock, audio::CaptureServices capture, platform::Shell& shell)
{
    auto state = std::make_shared<AppState>();
    state->data_dir = data_dir;
    state->db = database;
    state->audio_key = audio_key;
    state->recorder = std::make_shared<recorder::Recorder>(data_dir, database, audio_key, clock, std::move(capture));
    state->detection = std::make_shared<detection::DetectionState>();
    auto const recorder = state->recorder;
    // The callbacks capture the recorder and database pointers rather than the state. The state
    // owns this service, so a state pointer kept in a callback would form an ownership cycle.
    state->store_update = store_update::build_store_update_service(
        data_dir, database, shell, [recorder] { return recorder::recording_busy(*recorder); },
        [database] { (void)db::wal_checkpoint_full(*database); });
    return state;
}

void flush_recording_for_exit(AppState const& state)
{
    auto const flushed = recorder::flush_active_recording(*state.recorder);
    // With no flush outcome there is nothing to report, so neither line is logged.
    if (!flushed)
        return;
    if (*flushed)
        log::info("mervalo_lib", "exit_flushed_active_recording");
    else
        log::error("mervalo_lib", "exit_flush_failed code={}", error_code(flushed->error()));
}

}
