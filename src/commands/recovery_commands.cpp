#include "commands/recovery_commands.h"

#include <algorithm>

#include "chunker/chunk_reader.h"
#include "chunker/orphan_adoption.h"
#include "commands/session_json.h"
#include "db/session_recovery.h"
#include "db/sessions.h"
#include "db/vocabulary.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"
#include "state/app_state.h"
#include "util/time_text.h"

namespace mervalo::commands {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::commands";

// A chunk that cannot be read counts as damaged, like one that does not open or match.
bool chunk_is_valid(recorder::Recorder& recorder, db::ChunkRecord const& chunk)
{
    return chunker::verify_chunk(recorder.audio_key(), chunk, recorder.file_system()).value_or(false);
}

// Registers the session's chunk files that have no row. A failure leaves them for the next try.
std::uint32_t adopt_orphans(recorder::Recorder& recorder, Uuid session_id)
{
    return chunker::adopt_orphan_chunks(recorder.data_dir(), recorder.audio_key(), recorder.db(), session_id, recorder.file_system())
        .value_or(0);
}

Result<nlohmann::ordered_json> recoverable_session_json(recorder::Recorder& recorder, db::SessionRow const& session)
{
    auto const chunks = TRY(db::load_session_chunks(recorder.db(), session.id));
    auto chunk_list = nlohmann::ordered_json::array();
    std::uint32_t valid = 0;
    std::uint32_t corrupt = 0;
    std::uint64_t microphone_ms = 0;
    std::vector<std::string> channels;
    for (auto const& chunk : chunks) {
        chunk_list.push_back(chunk_record_json(chunk));
        if (!chunk_is_valid(recorder, chunk)) {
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
        listing.push_back(TRY(recoverable_session_json(recorder, session)));
    }
    return listing;
}

// Drops the chunks that fail verification, marks the session recovered and finalises it, so
// that its remaining uploads and the meeting's finalisation resume. Answers the dropped count.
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

    std::uint32_t dropped = 0;
    for (auto const& chunk : TRY(db::load_session_chunks(recorder.db(), session_id))) {
        if (chunk_is_valid(recorder, chunk))
            continue;
        // A row or file left behind is dropped again by the next recovery of the session.
        (void)db::delete_chunk_row(recorder.db(), chunk.id);
        (void)recorder.file_system().remove_file(chunk.path);
        ++dropped;
    }
    TRY(db::mark_session_recovered(recorder.db(), session_id));
    TRY(db::mark_session_ended(recorder.db(), session_id, db::session_state::kFinalized, rfc3339_utc(recorder.clock().wall_now())));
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
    // Marked first, so that a row the delete below fails to remove is cleared by the next listing.
    (void)db::set_session_state(recorder.db(), session_id, db::session_state::kRecoveryDeleted);
    (void)recorder::remove_session_dir(recorder.data_dir(), session_id);
    TRY(recorder::delete_session_row(recorder.db(), session_id));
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
