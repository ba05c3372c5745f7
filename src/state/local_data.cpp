#include "state/local_data.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

#include "chunker/chunk_reader.h"
#include "crypto/audio_key.h"
#include "db/database.h"
#include "db/queue_account.h"
#include "db/session_writes.h"
#include "db/sessions.h"
#include "db/vocabulary.h"
#include "fs/private_files.h"
#include "http/upload_buffer.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "state/app_state.h"

namespace mervalo::state {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::state";

// The folder's entries; none when it cannot be listed, and an entry that cannot be read ends
// the list there.
std::vector<std::filesystem::path> folder_entries(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

// Removes a folder with everything in it, or a symbolic link as a link. A plain file is not a
// session folder and is left where it is.
std::error_code remove_folder_entry(std::filesystem::path const& entry)
{
    std::error_code error;
    auto const type = std::filesystem::symlink_status(entry, error).type();
    if (error)
        return error;
    if (type != std::filesystem::file_type::directory && type != std::filesystem::file_type::symlink)
        return std::make_error_code(std::errc::not_a_directory);
    std::filesystem::remove_all(entry, error);
    return error;
}

void remove_tree_if_present(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

Result<void> create_recordings_folder(std::filesystem::path const& data_dir)
{
    if (auto const error = fs::create_private_directories(data_dir / kRecordingsFolder))
        return fail(storage_error_from_io(error));
    return {};
}

// Whether the session folder may go; the live session's never does.
bool may_delete_session_folder(AppState& state, Uuid session_id)
{
    if (state.recorder->live_session_id() == session_id)
        return false;
    auto const facts = db::load_session_keep_facts(*state.db, session_id);
    return facts && safe_to_delete(*facts);
}

}

bool chunk_file_present(std::filesystem::path const& data_dir, db::ChunkRecord const& chunk)
{
    auto const path = chunker::resolve_chunk_file(data_dir, chunk);
    if (!path)
        return false;
    std::error_code missing;
    (void)std::filesystem::status(*path, missing);
    return !missing;
}

std::uint64_t dir_size(std::filesystem::path const& folder)
{
    std::uint64_t total = 0;
    for (auto const& entry : folder_entries(folder)) {
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0)
            continue;
        total += S_ISDIR(info.st_mode) ? dir_size(entry) : static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

bool safe_to_delete(std::optional<db::SessionKeepFacts> const& facts)
{
    namespace session_state = db::session_state;
    if (!facts)
        return true;
    if (facts->pending_uploads > 0)
        return false;
    auto const& state = facts->state;
    if (state == session_state::kFinalized)
        return facts->finalization_status == db::finalization_status::kDone;
    return state == session_state::kDiscarded || state == session_state::kDiscardRequested
        || state == session_state::kRecoveryDeleted || state == session_state::kKeptLocal;
}

Result<AudioDeletion> delete_all_local_audio(AppState& state)
{
    AudioDeletion counts;
    for (auto const& entry : folder_entries(state.data_dir / kRecordingsFolder)) {
        // A folder whose name is not a session id holds nothing a session needs.
        if (auto const session_id = Uuid::parse(entry.filename().string());
            session_id && !may_delete_session_folder(state, *session_id)) {
            log::info(kLogTarget, "delete_all_audio_skipped_session session={}", session_id->to_string());
            ++counts.skipped;
            continue;
        }
        if (!remove_folder_entry(entry))
            ++counts.deleted;
    }
    TRY(create_recordings_folder(state.data_dir));
    remove_tree_if_present(state.data_dir / kPlaybackFolder);
    log::info(kLogTarget, "delete_all_local_audio deleted={} skipped={}", counts.deleted, counts.skipped);
    return counts;
}

Result<void> wipe_local_files(AppState& state)
{
    auto const& data_dir = state.data_dir;
    // Which folders hold other accounts' recordings is known only from the database, so nothing
    // is removed when it cannot be read.
    auto const kept = TRY(db::other_accounts_sessions(*state.db));
    for (auto const& entry : folder_entries(data_dir / kRecordingsFolder)) {
        auto const session_id = Uuid::parse(entry.filename().string());
        if (!session_id || std::ranges::find(kept, *session_id) == kept.end())
            remove_tree_if_present(entry);
    }
    TRY(create_recordings_folder(data_dir));
    // Each of these holds decrypted or never-encrypted audio, made again when it is needed.
    for (std::string_view folder : { kPlaybackFolder, kImportStagingFolder, http::kUploadBufferFolder })
        remove_tree_if_present(data_dir / folder);
    // A database that holds nobody else's work is replaced by an empty one; a failure to replace
    // it is logged where it arises, and its rows are gone either way.
    if (TRY(db::delete_bound_account_data(*state.db)) == db::OtherAccountsData::None)
        (void)state.db->recreate_empty();
    // The key stays in the key store, which the next start reuses, so other accounts' chunks
    // still open without the marker.
    std::error_code ignored;
    std::filesystem::remove(data_dir / crypto::kMarkerFileName, ignored);
    log::info(kLogTarget, "local_data_wiped");
    return {};
}

}
