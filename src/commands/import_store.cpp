/*
 * Gathers imported audio in a staging file and turns it into the one sealed chunk of a new
 * session. Finishing checks the staged file, removes the meeting's former session, adds the new
 * session's row and folders, streams the audio through the sealer into the chunk file, and records
 * the chunk with the hash and size of its plaintext. The staging folder goes last, so it is still
 * there when an earlier step fails.
 */
#include "commands/import_store.h"

#include <sys/stat.h>

#include "audio/audio_block.h"
#include "audio/playback.h"
#include "chunker/chunk_files.h"
#include "chunker/chunk_stream.h"
#include "commands/log_target.h"
#include "crypto/sha256.h"
#include "db/session_writes.h"
#include "fs/file_io.h"
#include "fs/private_files.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/time_text.h"
#include "util/utf8.h"

namespace mervalo::commands {

namespace {

constexpr std::string_view kImportSource = "import";
constexpr std::size_t kMaxTitleCharacters = 200;
// Recorded and imported chunks alike are 16 kHz mono.
constexpr std::int64_t kSamplesPerMillisecond = 16;

std::filesystem::path staging_file(std::filesystem::path const& data_dir, Uuid staging_id)
{
    return import_staging_dir(data_dir, staging_id) / kImportStagingFile;
}

// True for a folder too, and false when the lookup fails for another reason than a missing file.
bool file_exists(std::filesystem::path const& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::unexpected<AppError> io_failure(std::error_code error) { return fail(storage_error_from_os(error)); }

// Sealed a piece at a time, so that hours of audio cost a piece of memory, not two copies of
// the file.
constexpr std::size_t kSealPieceBytes = 1 << 20;

// Facts about the audio before sealing, gathered as it streams past, so that the chunk row needs
// no second read of the file.
struct SealedCopy {
    std::string plaintext_sha256;
    std::uint64_t plaintext_bytes { 0 };
};

// Lays the file out as nonce, ciphertext, tag, and hashes in the same pass. The tag is known only
// after the last piece, hence its place at the end.
Result<SealedCopy> seal_into(crypto::AudioKey const& key, fs::FileReader& staged, platform::WritableFile& file)
{
    auto const written = [](std::error_code error) -> Result<void> {
        if (error)
            return io_failure(error);
        return {};
    };
    // The size must be taken before the loop, as remaining() falls to 0 while the pieces are read.
    SealedCopy copy { .plaintext_sha256 = {}, .plaintext_bytes = staged.remaining() };
    auto sealer = crypto::StreamSealer::begin(key);
    if (!sealer)
        return fail(std::move(sealer).error());
    TRY(written(file.write_all(sealer->nonce())));
    crypto::Sha256 hash;
    std::vector<std::uint8_t> plaintext;
    std::vector<std::uint8_t> ciphertext;
    while (staged.remaining() > 0) {
        // The last piece may be shorter: 2.5 MiB is sealed as 1, 1 and 0.5 MiB.
        plaintext.resize(static_cast<std::size_t>(std::min<std::uint64_t>(staged.remaining(), kSealPieceBytes)));
        ciphertext.resize(plaintext.size());
        TRY(staged.read(plaintext));
        // Hashed before sealing, so the digest identifies the audio itself, not the encrypted
        // file.
        hash.update(plaintext);
        if (auto sealed = sealer->update(plaintext, ciphertext); !sealed)
            return fail(std::move(sealed).error());
        TRY(written(file.write_all(ciphertext)));
    }
    auto tag = sealer->finish();
    if (!tag)
        return fail(std::move(tag).error());
    TRY(written(file.write_all(*tag)));
    copy.plaintext_sha256 = hash.hex();
    return copy;
}

// Written under a temporary name, synced, then renamed, like every chunk, so that a crash
// leaves either the whole sealed file or none.
Result<SealedCopy> write_chunk_file(platform::FileSystem& files, std::filesystem::path const& final_path, crypto::AudioKey const& key,
    fs::FileReader& staged)
{
    auto const temporary = chunker::temporary_chunk_path(final_path);
    auto file = files.create_file(temporary);
    if (!file)
        return io_failure(file.error());
    auto const copy = TRY(seal_into(key, staged, **file));
    // Without a sync before the rename, a crash could leave the final name on content that never
    // reached the disk.
    if (auto error = (*file)->sync())
        return io_failure(error);
    if (auto error = (*file)->close())
        return io_failure(error);
    if (auto error = files.rename(temporary, final_path))
        return io_failure(error);
    // The rename changes the folder, which needs its own sync for the new name to survive a power
    // loss.
    if (auto error = files.sync_directory(final_path.parent_path()))
        return io_failure(error);
    return copy;
}

// The meeting's newest session gives way to the import, unless it is the one being recorded.
Result<void> remove_replaced_session(recorder::Recorder& recorder, Uuid meeting_id)
{
    auto const replaced = TRY(db::latest_session_for_meeting(recorder.db(), meeting_id));
    if (!replaced)
        return {};
    // Checked before anything is removed, so a refusal leaves the live session's files and row in
    // place.
    if (recorder.live_session_id() == *replaced) {
        log::warn(kLogTarget, "refuse_import_over_live_session session_id={}", replaced->to_string());
        return fail(AppError::invalid_state(std::string(db::session_state::kRecording), std::string(db::session_state::kKeptLocal)));
    }
    (void)recorder::remove_session_dir(recorder.data_dir(), *replaced);
    (void)db::delete_session_row(recorder.db(), *replaced);
    return {};
}

}

std::filesystem::path import_staging_dir(std::filesystem::path const& data_dir, Uuid staging_id)
{
    return data_dir / kImportStagingFolder / staging_id.to_string();
}

Result<Uuid> begin_import_staging(std::filesystem::path const& data_dir)
{
    Uuid const staging_id = Uuid::random();
    if (auto error = fs::create_private_directories(import_staging_dir(data_dir, staging_id)))
        return io_failure(error);
    // The empty file marks the staging as open: appending and finishing answer NotFound without
    // it, so an unknown id cannot start one.
    TRY(fs::write_file(staging_file(data_dir, staging_id), {}, fs::kPrivateFileMode));
    return staging_id;
}

Result<void> append_import_staging(std::filesystem::path const& data_dir, Uuid staging_id, std::string_view data_base64)
{
    auto piece = base64_decode(data_base64);
    if (!piece)
        return fail(AppError::internal("bad base64: " + piece.error()));
    // The limit is on decoded bytes: a full piece of 2,097,152 bytes arrives as about 2.8 million
    // base64 characters.
    if (piece->empty() || piece->size() > kMaxStagingPieceBytes)
        return fail(AppError::internal("staging chunk must be 1B..2MiB"));
    auto const file = staging_file(data_dir, staging_id);
    if (!file_exists(file))
        return fail(AppError::not_found());
    // Pieces carry no number and land in the order of the calls, so the page has to send them in
    // sequence.
    return fs::append_to_file(file, *piece);
}

Result<void> finish_import(state::AppState& state, Uuid staging_id, ImportedMeeting const& meeting)
{
    auto& recorder = *state.recorder;
    auto const staged_path = staging_file(state.data_dir, staging_id);
    if (!file_exists(staged_path))
        return fail(AppError::not_found());
    auto header = TRY(fs::FileReader::open(staged_path));
    if (header.size() < kMinImportedAudioBytes)
        return fail(AppError::internal("imported audio too small"));
    // Refused before anything changes: a forged rate or channel count would only fail at playback.
    TRY(audio::check_wav_header(header));
    // A second reader starts at the first byte, whatever the header check consumed, so the WAV
    // header is sealed along with the samples.
    auto staged = TRY(fs::FileReader::open(staged_path));

    // The first step that deletes anything. It follows the file checks, so an unusable file does
    // not cost the meeting its former session.
    TRY(remove_replaced_session(recorder, meeting.meeting_id));

    Uuid const session_id = Uuid::random();
    auto const now = rfc3339_utc(recorder.clock().wall_now());
    // The session is already over when it is added: start and end are both the moment of the
    // import, and the length of the audio is kept in the chunk row.
    TRY(db::insert_new_session(*state.db, {
        .id = session_id,
        .server_meeting_id = meeting.meeting_id,
        .title = std::string(first_characters(meeting.title, kMaxTitleCharacters)),
        .source = std::string(kImportSource),
        .entity_id = std::nullopt,
        .started_monotonic_ns = 0,
        .started_wall_time = now,
    }, { .state = db::session_state::kKeptLocal, .ended_wall_time = now }));
    TRY(recorder::create_session_dirs(state.data_dir, session_id));

    // The import is a single file, filed under the microphone channel.
    auto const chunk_path = chunker::channel_dir(state.data_dir, session_id, audio::CaptureChannel::Microphone) / chunker::kImportedChunkName;
    auto copy = TRY(write_chunk_file(recorder.file_system(), chunk_path, state.audio_key, staged));

    // Added only after the file has its final name, so the row does not point to an unwritten
    // chunk. The sample count comes from the page's duration, not from the WAV: 90,000 ms gives
    // 90,000 * 16 = 1,440,000. A duration of 0 is stored as 1 ms, with 0 samples.
    TRY(db::insert_chunk_without_upload(*state.db, {
        .id = Uuid::random(),
        .session_id = session_id,
        .channel = std::string(audio::channel_name(audio::CaptureChannel::Microphone)),
        .sequence = 0,
        .path = chunk_path.string(),
        .start_monotonic_ns = 0,
        .sample_count = std::int64_t { meeting.duration_ms } * kSamplesPerMillisecond,
        .duration_ms = std::max<std::uint32_t>(meeting.duration_ms, 1),
        .sha256 = std::move(copy.plaintext_sha256),
        .size_bytes = static_cast<std::int64_t>(copy.plaintext_bytes),
    }));
    (void)recorder::remove_dir_tree(import_staging_dir(state.data_dir, staging_id));
    // Ids and the size are logged, the meeting's title is not.
    log::info(kLogTarget, "import_audio_stored_locally meeting_id={} session_id={} bytes={}", meeting.meeting_id.to_string(),
        session_id.to_string(), copy.plaintext_bytes);
    return {};
}

}
