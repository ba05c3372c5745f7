/*
 * Gives the page's uploader its work from the local database and writes back how that work went. A
 * listing command reads the rows that are due and answers them as JSON with an attempt count; the
 * page does the sending, then reports with a mark command whose attempt number sets the delay
 * before the next try. Queue state stays in the database, not in this code, and a database error
 * ends the command early through TRY. Arguments arrive under camelCase names, while answers use
 * snake_case keys.
 */
#include "commands/queue_commands.h"

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "chunker/chunk_reader.h"
#include "commands/log_target.h"
#include "commands/retry_delay.h"
#include "commands/session_json.h"
#include "db/database.h"
#include "db/queue_account.h"
#include "db/session_sync.h"
#include "db/sessions.h"
#include "db/upload_queue.h"
#include "db/vocabulary.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace mervalo::commands {

namespace {

// Applies to a listing command when the page sends no limit of its own.
constexpr std::uint32_t kDefaultQueueLimit = 10;
constexpr std::size_t kStoredErrorCharacters = 200;

// The fallback stands in when the page sent no error at all; an error that is present but empty is
// stored as empty.
std::string stored_error(std::optional<std::string> const& error, std::string_view fallback)
{
    // The view may point into the caller's string, so the shortened text is copied into a string
    // of its own before returning.
    return std::string(first_characters(error ? std::string_view(*error) : fallback, kStoredErrorCharacters));
}

// --- chunk uploads ---

Result<nlohmann::ordered_json> pending_uploads(db::SharedDatabase& db, std::uint32_t limit)
{
    // Made an array from the start, so that an empty queue answers [] and not null.
    auto uploads = nlohmann::ordered_json::array();
    for (auto const& due : TRY(db::due_uploads(db, limit))) {
        nlohmann::ordered_json upload;
        upload["queue_id"] = due.queue_id.to_string();
        upload["chunk_id"] = due.chunk_id.to_string();
        upload["meeting_id"] = due.meeting_id.to_string();
        upload["channel"] = due.channel;
        upload["sequence"] = due.sequence;
        upload["sha256"] = due.sha256;
        upload["size_bytes"] = due.size_bytes;
        upload["duration_ms"] = due.duration_ms;
        // Nanoseconds become whole milliseconds and the rest is dropped: 1,999,999 ns gives 1.
        upload["start_ms"] = due.start_monotonic_ns / 1'000'000;
        upload["attempt_count"] = due.attempt_count;
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

// The chunk's plain bytes, as the uploader sends them.
Result<nlohmann::ordered_json> read_chunk(state::AppState& state, Uuid chunk_id)
{
    auto const chunk = TRY(chunker::read_chunk_plaintext(state.data_dir, *state.db, state.audio_key, chunk_id, state.recorder->file_system()));
    // JSON strings carry text, so the raw bytes travel as base64, which turns every 3 bytes into 4
    // characters.
    return base64_encode(chunk.plaintext);
}

// On success the attempt and the error are ignored. On failure the delay comes from the attempt
// number the page passes, not from a count read here, so the page must send a number that fits the
// attempt_count it was given.
Result<nlohmann::ordered_json> mark_upload_result(db::SharedDatabase& db, Uuid queue_id, bool success, std::uint32_t attempt,
    std::optional<std::string> const& error)
{
    if (success)
        TRY(db::set_upload_status(db, queue_id, db::upload_status::kVerified));
    else
        TRY(db::record_upload_failure(db, queue_id, seconds_later_modifier(sync_retry_delay_seconds(attempt)),
            stored_error(error, "upload_failed")));
    return nullptr;
}

// --- the account the queues serve ---

Result<nlohmann::ordered_json> bind_account(db::SharedDatabase& db, std::optional<Uuid> user_id)
{
    TRY(db::bind_queue_account(db, user_id));
    // The log says whether an account is bound, not which one.
    log::info(kLogTarget, "queue_account_bound signed_in={}", user_id.has_value());
    return nullptr;
}

// --- meeting registrations and finalisations ---

// While a start prepares a session it may still fail and remove it, so it is not offered yet.
std::optional<Uuid> preparing_session(recorder::Recorder& recorder)
{
    // In any other recorder state nothing is held back, so a session already recording can be
    // registered while it runs.
    if (recorder.state() != recorder::RecorderState::Preparing)
        return std::nullopt;
    return recorder.live_session_marker();
}

// A failed read of one session's attempt count fails the whole listing, so the page gets either a
// complete answer or an error.
Result<nlohmann::ordered_json> pending_meeting_registrations(db::SharedDatabase& db, std::uint32_t limit,
    std::optional<Uuid> preparing_session)
{
    auto registrations = nlohmann::ordered_json::array();
    for (auto const& session : TRY(db::due_meeting_registrations(db, limit))) {
        // The skip comes after the query has applied the limit, so a listing can be one short:
        // with a limit of 10 and the preparing session among the rows, 9 are answered.
        if (preparing_session && session.id == *preparing_session)
            continue;
        nlohmann::ordered_json registration;
        registration["session"] = session_row_json(session);
        registration["attempt_count"] = TRY(db::load_sync_attempts(db, session.id)).registration;
        registrations.push_back(std::move(registration));
    }
    return registrations;
}

// Takes failures alone, which is why there is no success flag as in the other two mark commands.
Result<nlohmann::ordered_json> mark_registration_retry(db::SharedDatabase& db, Uuid session_id, std::uint32_t attempt,
    std::optional<std::string> const& error)
{
    TRY(db::record_registration_failure(db, session_id, seconds_later_modifier(sync_retry_delay_seconds(attempt)),
        stored_error(error, "registration_failed")));
    return nullptr;
}

// The longer of the two channels' total durations, in whole seconds rounded up.
std::int64_t recorded_seconds(std::vector<db::ChunkRecord> const& chunks)
{
    // The channels are summed apart because they cover the same stretch of time; one common sum
    // would count it twice.
    std::int64_t microphone_ms = 0;
    std::int64_t system_ms = 0;
    for (auto const& chunk : chunks) {
        // A chunk with another channel name adds to neither total.
        if (chunk.channel == "microphone")
            microphone_ms += chunk.duration_ms;
        else if (chunk.channel == "system")
            system_ms += chunk.duration_ms;
    }
    auto const longest = std::max(microphone_ms, system_ms);
    // Adding 999 before the integer division rounds up: microphone chunks of 30,000 and 15,500 ms
    // against 40,000 ms of system audio give 45,500, then 46,499 / 1000 = 46. Exactly 45,000 stays
    // 45, and no chunks give 0.
    return (longest + 999) / 1000;
}

// The offset is written as fixed text, which holds because system_clock counts in UTC.
std::string utc_now_rfc3339()
{
    // The cast sets the precision of the time point that is formatted below.
    auto const now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", now);
}

// Describes one session for the page to finalise: its end, its length and the chunks that are
// expected.
Result<nlohmann::ordered_json> pending_finalization(db::SharedDatabase& db, db::SessionRow const& session)
{
    // The answer names the meeting by its server id, so a session without one is an error here and
    // not an entry with a null.
    if (!session.server_meeting_id)
        return fail(AppError::internal("missing meeting id"));
    auto chunks = TRY(db::load_session_chunks(db, session.id));
    auto const abandoned = TRY(db::abandoned_chunk_ids(db, session.id));
    if (!abandoned.empty()) {
        // Removed before the list and the duration are built, so that expected_chunks and
        // duration_seconds describe the same set of chunks.
        std::erase_if(chunks, [&](db::ChunkRecord const& chunk) { return std::ranges::find(abandoned, chunk.id) != abandoned.end(); });
        log::warn(kLogTarget, "finalize_without_abandoned_chunks session={} meeting={} abandoned={}", session.id.to_string(),
            session.server_meeting_id->to_string(), abandoned.size());
    }
    auto expected_chunks = nlohmann::ordered_json::array();
    for (auto const& chunk : chunks) {
        nlohmann::ordered_json expected;
        expected["channel"] = chunk.channel;
        expected["sequence"] = chunk.sequence;
        expected["sha256"] = chunk.sha256;
        expected_chunks.push_back(std::move(expected));
    }
    nlohmann::ordered_json finalization;
    finalization["session_id"] = session.id.to_string();
    finalization["meeting_id"] = session.server_meeting_id->to_string();
    // A session with no stored end gets the time of this call, which is not saved here, so a later
    // listing gives a later time.
    finalization["ended_at"] = session.ended_wall_time.value_or(utc_now_rfc3339());
    finalization["duration_seconds"] = recorded_seconds(chunks);
    finalization["recovered"] = session.recovered;
    finalization["attempt_count"] = TRY(db::load_sync_attempts(db, session.id)).finalization;
    finalization["expected_chunks"] = std::move(expected_chunks);
    return finalization;
}

// One session that cannot be described fails the whole listing, as TRY leaves the loop at the
// first error.
Result<nlohmann::ordered_json> pending_finalizations(db::SharedDatabase& db, std::uint32_t limit)
{
    auto finalizations = nlohmann::ordered_json::array();
    for (auto const& session : TRY(db::due_finalizations(db, limit)))
        finalizations.push_back(TRY(pending_finalization(db, session)));
    return finalizations;
}

// Works like mark_upload_result, but is keyed by the session and not by a queue row.
Result<nlohmann::ordered_json> mark_finalization_result(db::SharedDatabase& db, Uuid session_id, bool success,
    std::uint32_t attempt, std::optional<std::string> const& error)
{
    if (success)
        TRY(db::mark_finalization_done(db, session_id));
    else
        TRY(db::record_finalization_failure(db, session_id, seconds_later_modifier(sync_retry_delay_seconds(attempt)),
            stored_error(error, "finalize_failed")));
    return nullptr;
}

}

// The handlers capture nothing and take the database and recorder from the context on each call.
void add_queue_commands(CommandTable& table)
{
    table.add("bind_queue_account", [](CommandContext& context, Arguments const& arguments) {
        return bind_account(*context.state.db, arguments.optional_uuid("userId"));
    });
    table.add("pending_uploads", [](CommandContext& context, Arguments const& arguments) {
        return pending_uploads(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultQueueLimit));
    });
    table.add("read_chunk", [](CommandContext& context, Arguments const& arguments) {
        return read_chunk(context.state, arguments.uuid("chunkId"));
    });
    table.add("mark_upload_result", [](CommandContext& context, Arguments const& arguments) {
        // Read one per statement because C++ leaves the order in which a call's arguments are
        // evaluated open; this way queueId is read first and the error text last.
        auto const queue_id = arguments.uuid("queueId");
        auto const success = arguments.boolean("success");
        auto const attempt = arguments.u32("attempt");
        return mark_upload_result(*context.state.db, queue_id, success, attempt, arguments.optional_text("error"));
    });
    table.add("abandon_upload", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // Sets the status alone: no retry time and no error text are recorded.
        TRY(db::set_upload_status(*context.state.db, arguments.uuid("queueId"), db::upload_status::kAbandoned));
        return nullptr;
    });
    table.add("unsent_recordings", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(db::count_unsent_recordings(*context.state.db));
    });
    table.add("pending_meeting_registrations", [](CommandContext& context, Arguments const& arguments) {
        // The recorder is asked on each call, so a session is offered again once its preparation
        // is over.
        auto const limit = arguments.optional_u32("limit").value_or(kDefaultQueueLimit);
        return pending_meeting_registrations(*context.state.db, limit, preparing_session(*context.state.recorder));
    });
    table.add("mark_registration_retry", [](CommandContext& context, Arguments const& arguments) {
        auto const session_id = arguments.uuid("sessionId");
        auto const attempt = arguments.u32("attempt");
        return mark_registration_retry(*context.state.db, session_id, attempt, arguments.optional_text("error"));
    });
    table.add("pending_finalizations", [](CommandContext& context, Arguments const& arguments) {
        return pending_finalizations(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultQueueLimit));
    });
    table.add("mark_finalization_result", [](CommandContext& context, Arguments const& arguments) {
        auto const session_id = arguments.uuid("sessionId");
        auto const success = arguments.boolean("success");
        auto const attempt = arguments.u32("attempt");
        return mark_finalization_result(*context.state.db, session_id, success, attempt, arguments.optional_text("error"));
    });
}

}
