#include "app/services.h"

#include "commands/recording_commands.h"
#include "db/database.h"
#include "db/settings.h"
#include "detection/detection_state.h"
#include "detection/detection_thread.h"
#include "log/log.h"
#include "recorder/active_recording.h"
#include "recorder/recorder.h"
#include "recorder/stop.h"
#include "state/app_state.h"
#include "store_update/service.h"

namespace mervalo::app {

std::shared_ptr<state::AppState> build_app_state(std::filesystem::path const& data_dir, std::shared_ptr<db::SharedDatabase> database,
    crypto::AudioKey audio_key, platform::Clock const& clock, audio::CaptureServices capture, platform::Shell& shell)
{
    auto state = std::make_shared<state::AppState>();
    state->data_dir = data_dir;
    state->db = database;
    state->audio_key = audio_key;
    state->recorder = std::make_shared<recorder::Recorder>(data_dir, database, audio_key, clock, std::move(capture));
    state->detection = std::make_shared<detection::DetectionState>();
    auto const recorder = state->recorder;
    state->store_update = store_update::build_store_update_service(
        data_dir, database, shell, [recorder] { return recorder->is_recording_active(); },
        [database] { (void)db::wal_checkpoint_full(*database); });
    return state;
}

Result<std::unique_ptr<detection::DetectionThread>> start_detection_thread(state::AppState& state, platform::Clock const& clock,
    platform::Shell& shell, platform::ProcessList& processes, platform::WindowList& windows)
{
    auto database = state.db;
    auto recorder = state.recorder;
    detection::DetectionContext context {
        .clock = clock,
        .processes = processes,
        .windows = windows,
        .shell = shell,
        .read_setting = [database](std::string_view key) -> std::optional<std::string> {
            return db::read_setting(*database, key).value_or(std::nullopt);
        },
        .active_recording_samples = [recorder]() -> std::optional<std::uint64_t> {
            return recorder->with_active([](std::unique_ptr<recorder::ActiveRecording> const& active) -> std::optional<std::uint64_t> {
                if (!active)
                    return std::nullopt;
                return std::max(active->progress->samples_written[0].load(), active->progress->samples_written[1].load());
            });
        },
        .reveal_main_window = [&shell] { commands::reveal_main_window(shell); },
    };
    return detection::DetectionThread::start(*state.detection, std::move(context));
}

void flush_recording_for_exit(state::AppState const& state)
{
    auto const flushed = recorder::flush_active_recording(*state.recorder);
    if (!flushed)
        return;
    if (*flushed)
        log::info("mervalo_lib", "exit_flushed_active_recording");
    else
        log::error("mervalo_lib", "exit_flush_failed code={}", error_code(flushed->error()));
}

}
