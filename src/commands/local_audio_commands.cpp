/*
 * Reports on the audio kept on this device and deletes it, for one meeting, for all, or together
 * with the other local data. Lookups by meeting go through its newest session only. Deletion has
 * to keep clear of the recorder: one meeting's audio is refused while it is being recorded,
 * whereas the wipe stops the recording first and then holds the control mutex while the files go.
 */
#include "commands/local_audio_commands.h"

#include <mutex>

#include "commands/playback_commands.h"
#include "commands/recording_commands.h"
#include "commands/session_json.h"
#include "db/sessions.h"
#include "platform/shell.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"
#include "recorder/stop.h"
#include "state/app_state.h"
#include "state/local_data.h"

namespace mervalo::commands {

namespace {

Result<nlohmann::ordered_json> local_audio_for_meeting(state::AppState& state, Uuid meeting_id)
{
    auto chunks = nlohmann::ordered_json::array();
    auto const session_id = TRY(db::latest_session_for_meeting(*state.db, meeting_id));
    // A meeting without a session here gets an empty array, not an error.
    if (!session_id)
        return chunks;
    for (auto const& chunk : TRY(db::load_session_chunks(*state.db, *session_id))) {
        // delete_local_audio removes the session's folder but no chunk rows here, so a row alone
        // does not prove that its file exists.
        if (state::chunk_file_present(state.data_dir, chunk))
            chunks.push_back(chunk_record_json(chunk));
    }
    return chunks;
}

// The live recording's audio is still being written and uploaded: it cannot be deleted.
Result<nlohmann::ordered_json> delete_local_audio(state::AppState& state, Uuid meeting_id)
{
    auto const session_id = TRY(db::latest_session_for_meeting(*state.db, meeting_id));
    // Nothing to delete counts as success.
    if (!session_id)
        return nullptr;
    auto& recorder = *state.recorder;
    if (recorder.live_session_id() == *session_id)
        return fail(AppError::invalid_state(std::string(recorder::state_name(recorder.state())), "deleted"));
    TRY(recorder::remove_session_dir(state.data_dir, *session_id));
    // The assembled playback file is the same audio, decrypted.
    std::error_code ignored;
    // Best effort: the file may not exist, and this overload reports trouble through the error
    // code instead of throwing.
    std::filesystem::remove(playback_file_path(state.data_dir, meeting_id), ignored);
    return nullptr;
}

Result<nlohmann::ordered_json> delete_all_local_audio_answer(state::AppState& state)
{
    auto const counts = TRY(state::delete_all_local_audio(state));
    nlohmann::ordered_json answer;
    answer["deleted"] = counts.deleted;
    answer["skipped"] = counts.skipped;
    return answer;
}

Result<nlohmann::ordered_json> wipe_local_data(CommandContext& context)
{
    auto& recorder = *context.state.recorder;
    // The result of the stop is dropped: the audio is about to be removed, so a failed finalize
    // does not hold up the wipe.
    if (recorder.is_recording_active()) {
        (void)recorder::stop_and_finalize(recorder);
        settle_after_recording_ends(context);
    }
    {
        // A stop or discard still under way would write into the files being removed.
        std::lock_guard control(recorder.control_mutex());
        TRY(state::wipe_local_files(context.state));
    }
    // Reached only when the wipe succeeded, since TRY returns on failure. The mutex is released by
    // then, so a listener that calls back into the recorder does not wait for this call.
    context.shell.emit(kLocalDataWipedEvent, nullptr);
    return nullptr;
}

}

void add_local_audio_commands(CommandTable& table)
{
    table.add("local_audio_for_meeting", [](CommandContext& context, Arguments const& arguments) {
        return local_audio_for_meeting(context.state, arguments.uuid("meetingId"));
    });
    table.add("local_storage_usage", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        // Measured from the folder at each call, not added up from the chunk rows.
        return state::dir_size(context.state.data_dir / state::kRecordingsFolder);
    });
    table.add("delete_local_audio", [](CommandContext& context, Arguments const& arguments) {
        return delete_local_audio(context.state, arguments.uuid("meetingId"));
    });
    table.add("delete_all_local_audio", [](CommandContext& context, Arguments const&) {
        return delete_all_local_audio_answer(context.state);
    });
    table.add("wipe_local_data", [](CommandContext& context, Arguments const&) { return wipe_local_data(context); });
}

}
