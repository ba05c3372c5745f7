#include "recorder/session_storage.h"

#include <algorithm>

#include "chunker/chunk_files.h"
#include "db/sessions.h"
#include "db/vocabulary.h"
#include "fs/private_files.h"

namespace mervalo::recorder {

Result<void> insert_session_row(db::SharedDatabase& database, NewSessionRow const& row)
{
    auto const entity = row.entity_id ? std::optional(row.entity_id->to_string()) : std::nullopt;
    TRY(database.with([&](db::Connection& connection) {
        return connection.run(
            "INSERT INTO local_recording_sessions (id, server_meeting_id, state, title, source, entity_id, started_monotonic_ns, "
            "started_wall_time, encryption_key_id) VALUES (?, NULL, ?, ?, ?, ?, 0, ?, ?)",
            { row.id.to_string(), db::session_state::kRecording, row.title, row.source, db::value_or_null(entity),
                row.started_wall_time, db::kEncryptionKeyId });
    }));
    return {};
}

Result<void> delete_session_row(db::SharedDatabase& database, Uuid session_id)
{
    TRY(database.with([&](db::Connection& connection) {
        return connection.run("DELETE FROM local_recording_sessions WHERE id = ?", { session_id.to_string() });
    }));
    return {};
}

Result<void> delete_meeting_cache_row(db::SharedDatabase& database, Uuid meeting_id)
{
    TRY(database.with([&](db::Connection& connection) {
        return connection.run("DELETE FROM local_meeting_cache WHERE meeting_id = ?", { meeting_id.to_string() });
    }));
    return {};
}

Result<void> create_session_dirs(std::filesystem::path const& data_dir, Uuid session_id)
{
    for (auto channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System }) {
        if (auto const error = fs::create_private_directories(chunker::channel_dir(data_dir, session_id, channel)))
            return fail(storage_error_from_io(error));
    }
    return {};
}

std::error_code remove_dir_tree(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return error;
}

Result<void> remove_session_dir(std::filesystem::path const& data_dir, Uuid session_id)
{
    auto const folder = chunker::session_dir(data_dir, session_id);
    std::error_code missing;
    if (std::filesystem::symlink_status(folder, missing).type() == std::filesystem::file_type::not_found || missing)
        return {};
    if (auto const error = remove_dir_tree(folder))
        return fail(storage_error_from_io(error));
    return {};
}

Result<std::uint32_t> next_chunk_sequence(db::LockedConnection& connection, std::filesystem::path const& data_dir,
    Uuid session_id, audio::CaptureChannel channel)
{
    std::uint32_t next = TRY(db::next_sequence_in_db(connection, session_id, channel));
    for (auto const& file : chunker::list_chunk_files(data_dir, session_id, channel))
        next = std::max(next, file.sequence + 1);
    return next;
}

}
