/*
 * Creates and removes a session's folders and works out where its chunk numbering continues,
 * turning file-system errors into storage errors.
 */
#include "recorder/session_storage.h"

#include <algorithm>

#include "chunker/chunk_files.h"
#include "db/sessions.h"
#include "fs/private_files.h"

namespace mervalo::recorder {

Result<void> create_session_dirs(std::filesystem::path const& data_dir, Uuid session_id)
{
    // Stops at the first failure and leaves a folder already made in place; the start's clean-up
    // removes it.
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
    // The link itself is examined, not its target, so a dangling link counts as present and is
    // removed.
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
    // Files may run ahead of the rows: with 4 from the database and a file numbered 6, the result
    // is 7.
    for (auto const& file : chunker::list_chunk_files(data_dir, session_id, channel))
        next = std::max(next, file.sequence + 1);
    return next;
}

}
