#include "commands/playback_commands.h"

#include <exception>

#include <fmt/format.h>

#include "audio/playback.h"
#include "chunker/chunk_reader.h"
#include "chunker/chunk_stream.h"
#include "commands/log_target.h"
#include "db/sessions.h"
#include "http/upload_buffer.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "state/local_data.h"

namespace mervalo::commands {

namespace {

// The meeting's newest session's chunks, each opened only when the assembly reaches it. A chunk
// whose file is gone is left out quietly; one that cannot be opened, or that is not the one its
// row describes, is logged and left out; the rest still plays.
Result<std::vector<audio::PlaybackChunk>> meeting_chunks(state::AppState& state, Uuid meeting_id)
{
    auto const session_id = TRY(db::latest_session_for_meeting(*state.db, meeting_id));
    if (!session_id)
        return fail(AppError::not_found());
    std::vector<audio::PlaybackChunk> chunks;
    for (auto const& chunk : TRY(db::load_session_chunks(*state.db, *session_id))) {
        if (chunker::is_imported_chunk(chunk)) {
            chunks.push_back({ .channel = chunk.channel, .sequence = chunk.sequence, .read = nullptr, .stream = [&state, chunk] {
                auto stream = chunker::open_chunk_stream(state.data_dir, state.audio_key, chunk);
                return stream ? std::move(*stream) : nullptr;
            } });
            continue;
        }
        chunks.push_back({ chunk.channel, chunk.sequence, [&state, chunk]() -> std::optional<std::vector<std::uint8_t>> {
                              auto plaintext = chunker::open_chunk(state.data_dir, state.audio_key, chunk, state.recorder->file_system());
                              if (!plaintext) {
                                  if (plaintext.error().fault != chunker::ChunkFault::Missing)
                                      log::warn(kLogTarget, "playback_chunk_unreadable chunk_id={} detail={}", chunk.id.to_string(),
                                          error_detail(plaintext.error().error));
                                  return std::nullopt;
                              }
                              return std::move(*plaintext);
                          } });
    }
    return chunks;
}

// The meeting's audio streamed into a WAV file at the path, created private to the user since it
// is decrypted audio. It is written under a temporary name and renamed over the path only when
// whole, so a failed assembly leaves no partial file and keeps an earlier one of the same meeting.
Result<audio::AssembledWav> write_meeting_wav_file(state::AppState& state, Uuid meeting_id, std::filesystem::path const& path,
    std::string_view job)
{
    auto& file_system = state.recorder->file_system();
    auto chunks = TRY(meeting_chunks(state, meeting_id));
    if (auto const error = file_system.create_directories(path.parent_path()))
        return fail(storage_error_from_io(error));
    auto const partial = path.parent_path() / fmt::format(".{}.{}.partial", path.filename().string(), Uuid::random().to_string());
    auto file = file_system.create_file(partial);
    if (!file)
        return fail(storage_error_from_io(file.error()));
    auto written = [&]() -> Result<audio::AssembledWav> {
        try {
            auto wav = TRY(audio::write_meeting_wav(std::move(chunks), **file));
            if (auto const error = (*file)->close())
                return fail(storage_error_from_io(error));
            if (auto const error = file_system.rename(partial, path))
                return fail(storage_error_from_io(error));
            return wav;
        } catch (std::exception const& failure) {
            return fail(AppError::internal(fmt::format("{} join: {}", job, failure.what())));
        }
    }();
    if (!written) {
        file->reset();
        (void)file_system.remove_file(partial);
    }
    return written;
}

Result<nlohmann::ordered_json> assemble_meeting_playback(state::AppState& state, Uuid meeting_id)
{
    auto const path = playback_file_path(state.data_dir, meeting_id);
    auto const wav = TRY(write_meeting_wav_file(state, meeting_id, path, "playback"));

    nlohmann::ordered_json answer;
    answer["path"] = path.string();
    answer["duration_seconds"] = wav.duration_seconds();
    return answer;
}

Result<nlohmann::ordered_json> stage_meeting_wav_export(state::AppState& state, Uuid meeting_id)
{
    auto const buffer_id = Uuid::random().to_string();
    TRY(write_meeting_wav_file(state, meeting_id, TRY(http::upload_buffer_path(state.data_dir, buffer_id)), "export"));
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
