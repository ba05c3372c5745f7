/*
 * Wires the application state and the platform services into the context that detection runs on.
 * Detection gets callbacks for settings, recording progress and the main window. The callbacks use
 * copies of the database and recorder handles but a reference to the shell, so the shell must
 * outlive the returned thread.
 */
#include "app/services.h"

#include "commands/window_commands.h"
#include "db/settings.h"
#include "detection/detection_thread.h"
#include "recorder/active_recording.h"
#include "recorder/recorder.h"
#include "state/app_state.h"

namespace mervalo::app {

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
            // A failed read looks the same as a setting that is not stored: both give none.
            return db::read_setting(*database, key).value_or(std::nullopt);
        },
        .active_recording_samples = [recorder]() -> std::optional<std::uint64_t> {
            return recorder->with_active([](std::unique_ptr<recorder::ActiveRecording> const& active) -> std::optional<std::uint64_t> {
                // None means no recording is active, which differs from an active one with 0
                // samples so far.
                if (!active)
                    return std::nullopt;
                // The counter that is further ahead decides: 48000 and 47000 give 48000.
                return std::max(active->progress->samples_written[0].load(), active->progress->samples_written[1].load());
            });
        },
        .reveal_main_window = [&shell] { commands::reveal_main_window(shell); },
    };
    return detection::DetectionThread::start(*state.detection, std::move(context));
}

}
