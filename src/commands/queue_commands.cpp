#include "commands/queue_commands.h"

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "chunker/chunk_reader.h"
#include "commands/retry_delay.h"
#include "commands/session_json.h"
#include "db/database.h"
#include "db/sessions.h"
#include "log/log.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace mervalo::commands {

namespace {

constexpr std::uint32_t kDefaultQueueLimit = 10;
constexpr std::size_t kStoredErrorCharacters = 200;
constexpr std::string_view kLogTarget = "mervalo_lib::commands";

std::string stored_error(std::optional<std::string> const& error, std::string_view fallback)
{
    return std::string(first_characters(error ? std::string_view(*error) : fallback, kStoredErrorCharacters));
}

// --- chunk uploads ---

// Called on every pass of the uploader, while a recording adds a job every few seconds. The
// waiting jobs are indexed in their chunks' order (q.chunk_sequence is the chunk's sequence,
// copied into its job), so the query walks that index and stops at the limit instead of sorting
// every waiting job. The index is named because the planner, without statistics, prefers the
// status index and sorts. The statement is kept prepared between passes.
Result<nlohmann::ordered_json> pending_uploads(db::SharedDatabase& db, std::uint32_t limit)
{
    return db.with([&](db::Connection& connection) -> Result<nlohmann::ordered_json> {
        auto statement = TRY(connection.prepare_kept(R"sql(
            SELECT q.id, c.id, s.server_meeting_id, c.channel, c.sequence, c.sha256, c.size_bytes,
                   c.duration_ms, c.start_monotonic_ns, q.attempt_count
            FROM upload_queue q INDEXED BY idx_queue_waiting_by_sequence
            JOIN local_audio_chunks c ON c.id = q.chunk_id
            JOIN local_recording_sessions s ON s.id = q.session_id
            WHERE q.status IN ('pending', 'failed')
              AND q.next_attempt_at <= datetime('now')
              AND s.server_meeting_id IS NOT NULL
              AND s.owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)
            ORDER BY q.chunk_sequence ASC
            LIMIT ?)sql",
            { std::int64_t { limit } }));
        auto uploads = nlohmann::ordered_json::array();
        while (TRY(statement.step())) {
            nlohmann::ordered_json upload;
            upload["queue_id"] = db::parse_uuid_or_nil(TRY(statement.text(0))).to_string();
            upload["chunk_id"] = db::parse_uuid_or_nil(TRY(statement.text(1))).to_string();
            upload["meeting_id"] = db::parse_uuid_or_nil(TRY(statement.text(2))).to_string();
            upload["channel"] = TRY(statement.text(3));
            upload["sequence"] = TRY(statement.int64(4));
            upload["sha256"] = TRY(statement.text(5));
            upload["size_bytes"] = TRY(statement.int64(6));
            upload["duration_ms"] = TRY(statement.int64(7));
            upload["start_ms"] = TRY(statement.int64(8)) / 1'000'000;
            upload["attempt_count"] = TRY(statement.int64(9));
            uploads.push_back(std::move(upload));
        }
        return uploads;
    });
}

// The chunk's plain bytes, as the uploader sends them.
Result<nlohmann::ordered_json> read_chunk(state::AppState& state, Uuid chunk_id)
{
    auto const chunk = TRY(chunker::read_chunk_plaintext(state.data_dir, *state.db, state.audio_key, chunk_id, state.recorder->file_system()));
    return base64_encode(chunk.plaintext);
}

// A verified job is final: no status change reaches it.
Result<void> set_upload_status(db::SharedDatabase& db, Uuid queue_id, std::string_view status)
{
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(
            "UPDATE upload_queue SET status = ?, updated_at = datetime('now') WHERE id = ? AND status != 'verified'",
            { status, queue_id.to_string() });
    }));
    return {};
}

Result<nlohmann::ordered_json> mark_upload_result(db::SharedDatabase& db, Uuid queue_id, bool success, std::uint32_t attempt,
    std::optional<std::string> const& error)
{
    if (success) {
        TRY(set_upload_status(db, queue_id, "verified"));
        return nullptr;
    }
    auto const modifier = seconds_later_modifier(sync_retry_delay_seconds(attempt));
    auto const text = stored_error(error, "upload_failed");
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(R"sql(
            UPDATE upload_queue
            SET status = 'failed', attempt_count = attempt_count + 1, next_attempt_at = datetime('now', ?),
                last_error = ?, updated_at = datetime('now')
            WHERE id = ? AND status != 'verified')sql",
            { modifier, text, queue_id.to_string() });
    }));
    return nullptr;
}

Result<nlohmann::ordered_json> unsent_recordings(db::SharedDatabase& db)
{
    return db.with([&](db::Connection& connection) -> Result<nlohmann::ordered_json> {
        auto statement = TRY(connection.prepare(R"sql(
            SELECT COUNT(*) FROM local_recording_sessions s
            LEFT JOIN local_session_sync y ON y.session_id = s.id
            WHERE s.state IN ('finalizing', 'finalized')
              AND s.owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)
              AND datetime(s.ended_wall_time) <= datetime('now', '-120 seconds')
              AND (
                (s.server_meeting_id IS NULL
                  AND COALESCE(y.registration_last_error, '') NOT IN ('not_found', 'read_only_account'))
                OR EXISTS (
                  SELECT 1 FROM upload_queue q
                  WHERE q.session_id = s.id
                    AND q.status IN ('pending', 'failed', 'signing', 'uploading')
                    AND COALESCE(q.last_error, '') NOT IN ('not_found', 'read_only_account')))
            )sql"));
        TRY(statement.step());
        return TRY(statement.int64(0));
    });
}

// --- the account the queues serve ---

// The page binds the signed-in account (none when signed out). New sessions and tombstones are
// stamped with it as they are written (by trigger), the queues offer only its rows, and what was
// made while no account was bound becomes the binding account's, all in one transaction.
Result<nlohmann::ordered_json> bind_queue_account(db::SharedDatabase& db, std::optional<Uuid> user_id)
{
    auto const text = user_id.transform([](Uuid const& id) { return id.to_string(); });
    auto const account = db::value_or_null(text);
    TRY(db.with([&](db::Connection& connection) {
        return connection.write_transaction([&]() -> Result<void> {
            TRY(connection.run("UPDATE queue_account SET user_id = ? WHERE id = 1", { account }));
            if (!user_id)
                return {};
            TRY(connection.run("UPDATE local_recording_sessions SET owner_user_id = ? WHERE owner_user_id IS NULL", { account }));
            TRY(connection.run("UPDATE discard_tombstones SET owner_user_id = ? WHERE owner_user_id IS NULL", { account }));
            return {};
        });
    }));
    log::info(kLogTarget, "queue_account_bound signed_in={}", user_id.has_value());
    return nullptr;
}

// --- meeting registrations and finalisations ---

// While a start prepares a session it may still fail and remove it, so it is not offered yet.
std::optional<Uuid> preparing_session(recorder::Recorder& recorder)
{
    if (recorder.state() != recorder::RecorderState::Preparing)
        return std::nullopt;
    return recorder.live_session_marker();
}

struct SyncAttempts {
    std::int64_t registration { 0 };
    std::int64_t finalization { 0 };
};

Result<SyncAttempts> load_sync_attempts(db::SharedDatabase& db, Uuid session_id)
{
    return db.with([&](db::Connection& connection) -> Result<SyncAttempts> {
        auto statement = TRY(connection.prepare(
            "SELECT registration_attempt_count, finalization_attempt_count FROM local_session_sync WHERE session_id = ?",
            { session_id.to_string() }));
        if (!TRY(statement.step()))
            return SyncAttempts {};
        return SyncAttempts { TRY(statement.int64(0)), TRY(statement.int64(1)) };
    });
}

Result<nlohmann::ordered_json> pending_meeting_registrations(db::SharedDatabase& db, std::uint32_t limit,
    std::optional<Uuid> preparing_session)
{
    auto const sql = fmt::format(R"sql(
        SELECT {} FROM local_recording_sessions s
        LEFT JOIN local_session_sync y ON y.session_id = s.id
        WHERE s.server_meeting_id IS NULL
          AND s.owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)
          AND s.state IN ('recording', 'paused', 'finalizing', 'finalized')
          AND COALESCE(y.registration_next_at, datetime('now')) <= datetime('now')
        ORDER BY s.started_wall_time ASC
        LIMIT ?)sql",
        db::kSessionRowColumns);
    auto const sessions = TRY(db.with([&](db::Connection& connection) {
        return db::select_session_rows(connection, sql, { std::int64_t { limit } });
    }));
    auto registrations = nlohmann::ordered_json::array();
    for (auto const& session : sessions) {
        if (preparing_session && session.id == *preparing_session)
            continue;
        nlohmann::ordered_json registration;
        registration["session"] = session_row_json(session);
        registration["attempt_count"] = TRY(load_sync_attempts(db, session.id)).registration;
        registrations.push_back(std::move(registration));
    }
    return registrations;
}

Result<nlohmann::ordered_json> mark_registration_retry(db::SharedDatabase& db, Uuid session_id, std::uint32_t attempt,
    std::optional<std::string> const& error)
{
    auto const modifier = seconds_later_modifier(sync_retry_delay_seconds(attempt));
    auto const text = stored_error(error, "registration_failed");
    auto const id = session_id.to_string();
    TRY(db.with([&](db::Connection& connection) {
        return connection.run("INSERT OR IGNORE INTO local_session_sync (session_id) VALUES (?)", { id });
    }));
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(R"sql(
            UPDATE local_session_sync
            SET registration_attempt_count = registration_attempt_count + 1,
                registration_next_at = datetime('now', ?), registration_last_error = ?, updated_at = datetime('now')
            WHERE session_id = ?)sql",
            { modifier, text, id });
    }));
    return nullptr;
}

Result<std::vector<Uuid>> abandoned_chunk_ids(db::SharedDatabase& db, Uuid session_id)
{
    return db.with([&](db::Connection& connection) -> Result<std::vector<Uuid>> {
        auto statement = TRY(connection.prepare(
            "SELECT chunk_id FROM upload_queue WHERE session_id = ? AND status = 'abandoned'", { session_id.to_string() }));
        std::vector<Uuid> ids;
        while (TRY(statement.step()))
            ids.push_back(db::parse_uuid_or_nil(TRY(statement.text(0))));
        return ids;
    });
}

// The longer of the two channels' total durations, in whole seconds rounded up.
std::int64_t recorded_seconds(std::vector<db::ChunkRecord> const& chunks)
{
    std::int64_t microphone_ms = 0;
    std::int64_t system_ms = 0;
    for (auto const& chunk : chunks) {
        if (chunk.channel == "microphone")
            microphone_ms += chunk.duration_ms;
        else if (chunk.channel == "system")
            system_ms += chunk.duration_ms;
    }
    auto const longest = std::max(microphone_ms, system_ms);
    return (longest + 999) / 1000;
}

std::string utc_now_rfc3339()
{
    auto const now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", now);
}

Result<nlohmann::ordered_json> pending_finalization(db::SharedDatabase& db, db::SessionRow const& session)
{
    if (!session.server_meeting_id)
        return fail(AppError::internal("missing meeting id"));
    auto chunks = TRY(db::load_session_chunks(db, session.id));
    auto const abandoned = TRY(abandoned_chunk_ids(db, session.id));
    if (!abandoned.empty()) {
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
    finalization["ended_at"] = session.ended_wall_time.value_or(utc_now_rfc3339());
    finalization["duration_seconds"] = recorded_seconds(chunks);
    finalization["recovered"] = session.recovered;
    finalization["attempt_count"] = TRY(load_sync_attempts(db, session.id)).finalization;
    finalization["expected_chunks"] = std::move(expected_chunks);
    return finalization;
}

Result<nlohmann::ordered_json> pending_finalizations(db::SharedDatabase& db, std::uint32_t limit)
{
    auto const sql = fmt::format(R"sql(
        SELECT {} FROM local_recording_sessions s
        JOIN local_session_sync y ON y.session_id = s.id
        WHERE s.state = 'finalized'
          AND s.server_meeting_id IS NOT NULL
          AND s.owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)
          AND y.finalization_status IN ('pending', 'failed')
          AND y.finalization_next_at <= datetime('now')
          AND NOT EXISTS (
            SELECT 1 FROM upload_queue q WHERE q.session_id = s.id AND q.status NOT IN ('verified', 'abandoned'))
        ORDER BY s.ended_wall_time ASC
        LIMIT ?)sql",
        db::kSessionRowColumns);
    auto const sessions = TRY(db.with([&](db::Connection& connection) {
        return db::select_session_rows(connection, sql, { std::int64_t { limit } });
    }));
    auto finalizations = nlohmann::ordered_json::array();
    for (auto const& session : sessions)
        finalizations.push_back(TRY(pending_finalization(db, session)));
    return finalizations;
}

Result<nlohmann::ordered_json> mark_finalization_result(db::SharedDatabase& db, Uuid session_id, bool success,
    std::uint32_t attempt, std::optional<std::string> const& error)
{
    auto const modifier = seconds_later_modifier(sync_retry_delay_seconds(attempt));
    auto const id = session_id.to_string();
    if (success) {
        TRY(db.with([&](db::Connection& connection) {
            return connection.run(R"sql(
                UPDATE local_session_sync SET finalization_status = 'done', finalization_last_error = NULL,
                    updated_at = datetime('now')
                WHERE session_id = ?)sql",
                { id });
        }));
        return nullptr;
    }
    auto const text = stored_error(error, "finalize_failed");
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(R"sql(
            UPDATE local_session_sync
            SET finalization_status = 'failed', finalization_attempt_count = finalization_attempt_count + 1,
                finalization_next_at = datetime('now', ?), finalization_last_error = ?, updated_at = datetime('now')
            WHERE session_id = ?)sql",
            { modifier, text, id });
    }));
    return nullptr;
}

}

void add_queue_commands(CommandTable& table)
{
    table.add("bind_queue_account", [](CommandContext& context, Arguments const& arguments) {
        return bind_queue_account(*context.state.db, arguments.optional_uuid("userId"));
    });
    table.add("pending_uploads", [](CommandContext& context, Arguments const& arguments) {
        return pending_uploads(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultQueueLimit));
    });
    table.add("read_chunk", [](CommandContext& context, Arguments const& arguments) {
        return read_chunk(context.state, arguments.uuid("chunkId"));
    });
    table.add("mark_upload_result", [](CommandContext& context, Arguments const& arguments) {
        auto const queue_id = arguments.uuid("queueId");
        auto const success = arguments.boolean("success");
        auto const attempt = arguments.u32("attempt");
        return mark_upload_result(*context.state.db, queue_id, success, attempt, arguments.optional_text("error"));
    });
    table.add("abandon_upload", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        TRY(set_upload_status(*context.state.db, arguments.uuid("queueId"), "abandoned"));
        return nullptr;
    });
    table.add("unsent_recordings", [](CommandContext& context, Arguments const&) { return unsent_recordings(*context.state.db); });
    table.add("pending_meeting_registrations", [](CommandContext& context, Arguments const& arguments) {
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
