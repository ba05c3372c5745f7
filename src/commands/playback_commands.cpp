#include "commands/playback_commands.h"

#include <exception>

#include <fmt/format.h>

#include "audio/playback.h"
#include "chunker/chunk_reader.h"
#include "db/sessions.h"
#include "http/upload_buffer.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "state/local_data.h"
#include "util/base64.h"

namespace mervalo::commands {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::commands";

// The meeting's newest session, every chunk of it still on disk decrypted, decoded and mixed
// into one track. A chunk that cannot be opened, or that is not the one its row describes, is
// logged and left out; the rest still plays.
Result<audio::MeetingTrack> load_meeting_audio(state::AppState& state, Uuid meeting_id)
{
    auto const session_id = TRY(db::latest_session_for_meeting(*state.db, meeting_id));
    if (!session_id)
        return fail(AppError::not_found());
    auto& file_system = state.recorder->file_system();
    std::vector<audio::PlaybackItem> items;
    for (auto const& chunk : TRY(db::load_session_chunks(*state.db, *session_id))) {
        auto plaintext = chunker::open_chunk(state.data_dir, state.audio_key, chunk, file_system);
        if (!plaintext) {
            if (plaintext.error().fault != chunker::ChunkFault::Missing)
                log::warn(kLogTarget, "playback_chunk_unreadable chunk_id={} detail={}", chunk.id.to_string(),
                    error_detail(plaintext.error().error));
            continue;
        }
        items.push_back({ chunk.channel, std::move(*plaintext), chunk.sequence });
    }
    return audio::assemble_meeting_track(std::move(items));
}

// Assembling holds a whole meeting in memory; running out of it fails this request alone.
Result<audio::MeetingTrack> load_meeting_audio_guarded(state::AppState& state, Uuid meeting_id, std::string_view job)
{
    try {
        return load_meeting_audio(state, meeting_id);
    } catch (std::exception const& failure) {
        return fail(AppError::internal(fmt::format("{} join: {}", job, failure.what())));
    }
}

// The track's WAV file, created private to the user since it is decrypted audio. A file that
// could not be written whole is removed.
Result<void> write_wav_file(platform::FileSystem& file_system, std::filesystem::path const& path, audio::MeetingTrack const& track)
{
    if (auto const error = file_system.create_directories(path.parent_path()))
        return fail(storage_error_from_io(error));
    auto file = file_system.create_file(path);
    if (!file)
        return fail(storage_error_from_io(file.error()));
    auto error = audio::write_wav(**file, track.samples);
    if (auto const closed = (*file)->close(); !error)
        error = closed;
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(storage_error_from_io(error));
    }
    return {};
}

Result<nlohmann::ordered_json> assemble_meeting_playback(state::AppState& state, Uuid meeting_id)
{
    auto const track = TRY(load_meeting_audio_guarded(state, meeting_id, "playback"));
    auto const path = playback_file_path(state.data_dir, meeting_id);
    TRY(write_wav_file(state.recorder->file_system(), path, track));

    nlohmann::ordered_json answer;
    answer["path"] = path.string();
    answer["duration_seconds"] = track.duration_seconds();
    if (audio::wav_file_size(track.samples.size()) <= kInlinePlaybackBytes)
        answer["wav_base64"] = base64_encode(audio::encode_wav(track.samples));
    else
        answer["wav_base64"] = nullptr;
    return answer;
}

Result<nlohmann::ordered_json> stage_meeting_wav_export(state::AppState& state, Uuid meeting_id)
{
    auto const track = TRY(load_meeting_audio_guarded(state, meeting_id, "export"));
    auto const buffer_id = Uuid::random().to_string();
    TRY(write_wav_file(state.recorder->file_system(), TRY(http::upload_buffer_path(state.data_dir, buffer_id)), track));
    return buffer_id;
}

}

std::filesystem::path playback_file_path(std::filesystem::path const& data_dir, Uuid meeting_id)
{
    return data_dir / state::kPlaybackFolder / fmt::format("{}.wav", meeting_id.to_string());
}

void add_playback_commands(CommandTable& table)
{
    table.add("assemble_meeting_playback", [](CommandContext& context, Arguments const& arguments) {
        return assemble_meeting_playback(context.state, arguments.uuid("meetingId"));
    });
    table.add("stage_meeting_wav_export", [](CommandContext& context, Arguments const& arguments) {
        return stage_meeting_wav_export(context.state, arguments.uuid("meetingId"));
    });
}

}
