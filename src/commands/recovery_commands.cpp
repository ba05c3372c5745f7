#include "commands/recovery_commands.h"

#include <algorithm>

#include "chunker/chunk_files.h"
#include "chunker/chunk_reader.h"
#include "chunker/orphan_adoption.h"
#include "commands/log_target.h"
#include "commands/session_json.h"
#include "db/session_recovery.h"
#include "db/session_writes.h"
#include "db/sessions.h"
#include "db/upload_queue.h"
#include "db/vocabulary.h"
#include "log/log.h"
#include "recorder/discard.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"
#include "state/app_state.h"
#include "util/time_text.h"

namespace mervalo::commands {

namespace {

// A listing checks every chunk of an interrupted recording, and the recovery or discard that
// follows would check them all again: a chunk whose file has not changed since keeps its verdict.
std::optional<chunker::ChunkFault> chunk_fault(recorder::Recorder& recorder, db::ChunkRecord const& chunk)
{
    return recorder.chunk_verdicts().verify(recorder.data_dir(), recorder.audio_key(), chunk, recorder.file_system());
}

// What checking a session's chunks found.
struct ChunkVerdicts {
    std::vector<std::optional<chunker::ChunkFault>> faults;

    [[nodiscard]] std::size_t count(chunker::ChunkFault fault) const { return std::ranges::count(faults, std::optional { fault }); }
    [[nodiscard]] std::size_t count_verified() const { return std::ranges::count(faults, std::optional<chunker::ChunkFault> {}); }
    // A file that opened with the key, whether or not it matched its row.
    [[nodiscard]] std::size_t opened() const { return count_verified() + count(chunker::ChunkFault::NotItsRow); }
    // Files are there but none opens: the key is not the one they were sealed with (a data folder
    // restored beside another key, or a key store that lost its item), which says nothing about
    // the audio itself.
    [[nodiscard]] bool key_problem() const { return opened() == 0 && count(chunker::ChunkFault::DoesNotOpen) > 0; }
};

ChunkVerdicts verify_chunks(recorder::Recorder& recorder, std::vector<db::ChunkRecord> const& chunks)
{
    ChunkVerdicts verdicts;
    for (auto const& chunk : chunks)
        verdicts.faults.push_back(chunk_fault(recorder, chunk));
    return verdicts;
}

void log_key_problem(Uuid session_id, ChunkVerdicts const& verdicts)
{
    log::error(kLogTarget, "recovery_chunks_do_not_open_with_key session_id={} chunks={}", session_id.to_string(),
        verdicts.count(chunker::ChunkFault::DoesNotOpen));
}

// Registers the session's chunk files that have no row. A failure leaves them for the next try.
std::uint32_t adopt_orphans(recorder::Recorder& recorder, Uuid session_id)
{
    return chunker::adopt_orphan_chunks(recorder.data_dir(), recorder.audio_key(), recorder.db(), session_id, recorder.file_system())
        .value_or(0);
}

nlohmann::ordered_json recoverable_session_json(db::SessionRow const& session, std::vector<db::ChunkRecord> const& chunks,
    ChunkVerdicts const& verdicts)
{
    auto chunk_list = nlohmann::ordered_json::array();
    std::uint32_t valid = 0;
    std::uint32_t corrupt = 0;
    std::uint64_t microphone_ms = 0;
    std::vector<std::string> channels;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto const& chunk = chunks[i];
        chunk_list.push_back(chunk_record_json(chunk));
        if (verdicts.faults[i]) {
            ++corrupt;
            continue;
        }
        ++valid;
        if (std::ranges::find(channels, chunk.channel) == channels.end())
            channels.push_back(chunk.channel);
        // The microphone runs for the whole recording; system audio adds no time of its own.
        if (chunk.channel == audio::channel_name(audio::CaptureChannel::Microphone))
            microphone_ms += chunk.duration_ms;
    }
    nlohmann::ordered_json json;
    json["session"] = session_row_json(session);
    json["chunks"] = std::move(chunk_list);
    json["valid_chunks"] = valid;
    json["corrupt_chunks"] = corrupt;
    json["duration_seconds"] = microphone_ms / 1000;
    json["channels"] = channels;
    json["key_mismatch"] = verdicts.key_problem();
    return json;
}

Result<nlohmann::ordered_json> find_recoverable_sessions(recorder::Recorder& recorder)
{
    // A failed clean-up is repeated by the next listing.
    (void)db::delete_removed_sessions(recorder.db());
    auto const sessions = TRY(db::load_interrupted_sessions(recorder.db()));
    auto const live = recorder.live_session_id();
    auto listing = nlohmann::ordered_json::array();
    for (auto const& session : sessions) {
        if (session.id == live) {
            log::info(kLogTarget, "skip_recoverable_live_session session.id={}", session.id.to_string());
            continue;
        }
        adopt_orphans(recorder, session.id);
        auto const chunks = TRY(db::load_session_chunks(recorder.db(), session.id));
        auto const verdicts = verify_chunks(recorder, chunks);
        // Listed as such, so that the user learns why the recording does not come back; the
        // interface neither recovers nor discards it, and it waits intact for the key its chunks
        // were sealed with.
        if (verdicts.key_problem())
            log_key_problem(session.id, verdicts);
        listing.push_back(recoverable_session_json(session, chunks, verdicts));
    }
    return listing;
}

// Leaves the chunks that fail verification out of the session, marks it recovered and finalises
// it, so that its remaining uploads and the meeting's finalisation resume. Answers the dropped
// count. A chunk that fails is not proof of damage (a wrong key, a moved file), so its file stays
// until the user deletes the meeting's local audio; and a session none of whose files opens is
// refused as a key problem, with nothing changed.
Result<std::uint32_t> recover_session_chunks(recorder::Recorder& recorder, Uuid session_id)
{
    auto const id = session_id.to_string();
    if (recorder.live_session_id() == session_id) {
        log::warn(kLogTarget, "refuse_recover_live_session session_id={}", id);
        return fail(AppError::internal("cannot_recover_live_session"));
    }
    auto const adopted = adopt_orphans(recorder, session_id);
    if (adopted > 0)
        log::info(kLogTarget, "orphan_chunks_adopted_on_recover session_id={} adopted={}", id, adopted);

    auto const chunks = TRY(db::load_session_chunks(recorder.db(), session_id));
    auto const verdicts = verify_chunks(recorder, chunks);
    if (verdicts.key_problem()) {
        log_key_problem(session_id, verdicts);
        return fail(AppError::encryption("no chunk of the session opens with the audio key"));
    }
    std::uint32_t dropped = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (!verdicts.faults[i])
            continue;
        // A row left behind is dropped again by the next recovery of the session.
        (void)db::delete_chunk_row(recorder.db(), chunks[i].id);
        log::warn(kLogTarget, "recovery_chunk_dropped session_id={} channel={} sequence={} fault={}", id, chunks[i].channel,
            chunks[i].sequence, chunker::fault_name(*verdicts.faults[i]));
        ++dropped;
    }
    TRY(db::mark_session_recovered(recorder.db(), session_id));
    TRY(db::mark_session_ended(recorder.db(), session_id, db::session_state::kFinalized, rfc3339_utc(recorder.clock().wall_now())));
    recorder.chunk_verdicts().forget_session(session_id);
    log::info(kLogTarget, "session_recovered dropped={} adopted={}", dropped, adopted);
    return dropped;
}

Result<nlohmann::ordered_json> nudge_meeting_processing(recorder::Recorder& recorder, Uuid meeting_id)
{
    auto const session_id = TRY(db::latest_session_for_meeting(recorder.db(), meeting_id));
    if (!session_id)
        return "noop";
    auto const session = TRY(db::load_session_row(recorder.db(), *session_id));
    if (!session)
        return "noop";
    if (db::is_interrupted_state(session->state)) {
        if (recorder.live_session_id() == session->id) {
            log::info(kLogTarget, "nudge_skip_live_session session_id={}", session->id.to_string());
            return "noop";
        }
        TRY(recover_session_chunks(recorder, session->id));
        return "recovered";
    }
    if (session->state == db::session_state::kFinalized) {
        TRY(db::rearm_finalization(recorder.db(), session->id));
        return "nudged";
    }
    return "noop";
}

// The recording in progress owns its rows and files until it ends; a page acting on a stale
// listing must not delete or change them under it.
Result<void> refuse_live_session(recorder::Recorder& recorder, Uuid session_id, std::string_view target_state)
{
    if (recorder.live_session_id() != session_id)
        return {};
    return fail(AppError::invalid_state(std::string(recorder::state_name(recorder.state())), std::string(target_state)));
}

Result<nlohmann::ordered_json> discard_session(recorder::Recorder& recorder, Uuid session_id)
{
    TRY(refuse_live_session(recorder, session_id, db::session_state::kRecoveryDeleted));
    // A chunk file that could not be verified may be intact audio under another key: it stays, with
    // its folder, until the user deletes local audio. Its rows stay too, kept local and never
    // uploaded, so that local audio and storage use still find what is kept.
    auto const chunks = db::load_session_chunks(recorder.db(), session_id);
    auto const verified = chunks ? verify_chunks(recorder, *chunks).count_verified() : 0;
    if (!chunks || chunker::count_chunk_files(recorder.data_dir(), session_id) > verified) {
        log::warn(kLogTarget, "discard_session_kept_unverified_chunks session_id={}", session_id.to_string());
        (void)db::abandon_unsent_uploads_for_session(recorder.db(), session_id);
        TRY(db::mark_session_ended(recorder.db(), session_id, db::session_state::kKeptLocal, rfc3339_utc(recorder.clock().wall_now())));
        return nullptr;
    }
    // Marked first, so that a row the delete below fails to remove is cleared by the next listing.
    (void)db::set_session_state(recorder.db(), session_id, db::session_state::kRecoveryDeleted);
    (void)recorder::remove_session_dir(recorder.data_dir(), session_id);
    TRY(db::delete_session_row(recorder.db(), session_id));
    recorder.chunk_verdicts().forget_session(session_id);
    return nullptr;
}

Result<nlohmann::ordered_json> keep_session_without_processing(recorder::Recorder& recorder, Uuid session_id)
{
    TRY(refuse_live_session(recorder, session_id, db::session_state::kKeptLocal));
    TRY(db::mark_session_ended(recorder.db(), session_id, db::session_state::kKeptLocal, rfc3339_utc(recorder.clock().wall_now())));
    return nullptr;
}

}

void add_recovery_commands(CommandTable& table)
{
    table.add("find_recoverable_sessions",
        [](CommandContext& context, Arguments const&) { return find_recoverable_sessions(*context.state.recorder); });
    table.add("recover_session", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        return TRY(recover_session_chunks(*context.state.recorder, arguments.uuid("sessionId")));
    });
    table.add("nudge_meeting_processing", [](CommandContext& context, Arguments const& arguments) {
        return nudge_meeting_processing(*context.state.recorder, arguments.uuid("meetingId"));
    });
    table.add("discard_session", [](CommandContext& context, Arguments const& arguments) {
        return discard_session(*context.state.recorder, arguments.uuid("sessionId"));
    });
    table.add("keep_session_without_processing", [](CommandContext& context, Arguments const& arguments) {
        return keep_session_without_processing(*context.state.recorder, arguments.uuid("sessionId"));
    });
}

}
