#include "db/migrations.h"

#include "log/log.h"

namespace mervalo::db {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::db";

constexpr std::string_view kInitial = R"sql(
CREATE TABLE local_recording_sessions (
    id TEXT PRIMARY KEY,
    server_meeting_id TEXT,
    state TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL,
    entity_id TEXT,
    started_monotonic_ns INTEGER NOT NULL,
    started_wall_time TEXT NOT NULL,
    ended_wall_time TEXT,
    encryption_key_id TEXT NOT NULL DEFAULT 'dpapi-v1',
    recovered INTEGER NOT NULL DEFAULT 0,
    note TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE local_audio_chunks (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES local_recording_sessions(id) ON DELETE CASCADE,
    channel TEXT NOT NULL,
    sequence INTEGER NOT NULL,
    path TEXT NOT NULL,
    start_monotonic_ns INTEGER NOT NULL,
    sample_count INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'closed',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (session_id, channel, sequence)
);
CREATE INDEX idx_chunks_session ON local_audio_chunks(session_id, channel, sequence);
CREATE TABLE upload_queue (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    chunk_id TEXT NOT NULL REFERENCES local_audio_chunks(id) ON DELETE CASCADE,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    next_attempt_at TEXT NOT NULL DEFAULT (datetime('now')),
    status TEXT NOT NULL DEFAULT 'pending',
    last_error TEXT,
    signed_url_expires_at TEXT,
    server_upload_id TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (chunk_id)
);
CREATE INDEX idx_queue_ready ON upload_queue(status, next_attempt_at);
CREATE TABLE local_meeting_cache (
    meeting_id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT '',
    entity_name TEXT,
    status TEXT NOT NULL,
    started_at TEXT,
    duration_seconds INTEGER NOT NULL DEFAULT 0,
    cached_summary TEXT,
    audio_available INTEGER NOT NULL DEFAULT 0,
    local_session_id TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE app_settings (
    key TEXT PRIMARY KEY,
    value TEXT,
    encrypted_value BLOB,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

constexpr std::string_view kDurableServerSync = R"sql(
CREATE TABLE local_session_sync (
    session_id TEXT PRIMARY KEY REFERENCES local_recording_sessions(id) ON DELETE CASCADE,
    registration_attempt_count INTEGER NOT NULL DEFAULT 0,
    registration_next_at TEXT NOT NULL DEFAULT (datetime('now')),
    registration_last_error TEXT,
    finalization_status TEXT NOT NULL DEFAULT 'waiting',
    finalization_attempt_count INTEGER NOT NULL DEFAULT 0,
    finalization_next_at TEXT NOT NULL DEFAULT (datetime('now')),
    finalization_last_error TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT OR IGNORE INTO local_session_sync (session_id, finalization_status)
SELECT id, CASE WHEN state = 'finalized' THEN 'pending' ELSE 'waiting' END
FROM local_recording_sessions;
CREATE TRIGGER local_session_sync_after_insert
AFTER INSERT ON local_recording_sessions
BEGIN
    INSERT OR IGNORE INTO local_session_sync (session_id) VALUES (NEW.id);
END;
CREATE TRIGGER local_session_sync_after_finalize
AFTER UPDATE OF state ON local_recording_sessions
WHEN NEW.state = 'finalized' AND OLD.state IS NOT 'finalized'
BEGIN
    UPDATE local_session_sync
    SET finalization_status = 'pending',
        finalization_next_at = datetime('now'),
        finalization_last_error = NULL,
        updated_at = datetime('now')
    WHERE session_id = NEW.id;
END;
CREATE INDEX idx_session_registration_ready ON local_session_sync(registration_next_at);
CREATE INDEX idx_session_finalization_ready ON local_session_sync(finalization_status, finalization_next_at);
)sql";

constexpr std::string_view kDiscardTombstones = R"sql(
CREATE TABLE discard_tombstones (
    meeting_id TEXT PRIMARY KEY,
    idempotency_key TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    retry_count INTEGER NOT NULL DEFAULT 0,
    next_retry_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_discard_tombstones_retry ON discard_tombstones(next_retry_at);
)sql";

// The upload jobs are kept after they are verified, so the table holds every recording's; the
// per-session counts (polled while recording) and the unsent check read one session's jobs.
constexpr std::string_view kUploadQueueBySession = R"sql(
CREATE INDEX idx_queue_session ON upload_queue(session_id, status, next_attempt_at);
)sql";

// The status of a recording is asked for while it runs and grows to thousands of chunks: each
// session's chunk rows and upload jobs by status are counted as they change, so that reading a
// count does not walk the session's rows.
constexpr std::string_view kSessionCounts = R"sql(
CREATE TABLE session_chunk_counts (
    session_id TEXT PRIMARY KEY,
    chunks INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE session_upload_counts (
    session_id TEXT NOT NULL,
    status TEXT NOT NULL,
    jobs INTEGER NOT NULL,
    PRIMARY KEY (session_id, status)
) WITHOUT ROWID;
INSERT INTO session_chunk_counts (session_id, chunks)
SELECT session_id, COUNT(*) FROM local_audio_chunks GROUP BY session_id;
INSERT INTO session_upload_counts (session_id, status, jobs)
SELECT session_id, status, COUNT(*) FROM upload_queue GROUP BY session_id, status;
CREATE TRIGGER session_chunk_counts_after_insert
AFTER INSERT ON local_audio_chunks
BEGIN
    INSERT INTO session_chunk_counts (session_id, chunks) VALUES (NEW.session_id, 1)
    ON CONFLICT (session_id) DO UPDATE SET chunks = chunks + 1;
END;
CREATE TRIGGER session_chunk_counts_after_delete
AFTER DELETE ON local_audio_chunks
BEGIN
    UPDATE session_chunk_counts SET chunks = chunks - 1 WHERE session_id = OLD.session_id;
END;
CREATE TRIGGER session_chunk_counts_after_update
AFTER UPDATE OF session_id ON local_audio_chunks
WHEN NEW.session_id IS NOT OLD.session_id
BEGIN
    UPDATE session_chunk_counts SET chunks = chunks - 1 WHERE session_id = OLD.session_id;
    INSERT INTO session_chunk_counts (session_id, chunks) VALUES (NEW.session_id, 1)
    ON CONFLICT (session_id) DO UPDATE SET chunks = chunks + 1;
END;
CREATE TRIGGER session_upload_counts_after_insert
AFTER INSERT ON upload_queue
BEGIN
    INSERT INTO session_upload_counts (session_id, status, jobs) VALUES (NEW.session_id, NEW.status, 1)
    ON CONFLICT (session_id, status) DO UPDATE SET jobs = jobs + 1;
END;
CREATE TRIGGER session_upload_counts_after_delete
AFTER DELETE ON upload_queue
BEGIN
    UPDATE session_upload_counts SET jobs = jobs - 1 WHERE session_id = OLD.session_id AND status = OLD.status;
END;
CREATE TRIGGER session_upload_counts_after_update
AFTER UPDATE OF session_id, status ON upload_queue
WHEN NEW.session_id IS NOT OLD.session_id OR NEW.status IS NOT OLD.status
BEGIN
    UPDATE session_upload_counts SET jobs = jobs - 1 WHERE session_id = OLD.session_id AND status = OLD.status;
    INSERT INTO session_upload_counts (session_id, status, jobs) VALUES (NEW.session_id, NEW.status, 1)
    ON CONFLICT (session_id, status) DO UPDATE SET jobs = jobs + 1;
END;
CREATE TRIGGER session_counts_after_session_delete
AFTER DELETE ON local_recording_sessions
BEGIN
    DELETE FROM session_chunk_counts WHERE session_id = OLD.id;
    DELETE FROM session_upload_counts WHERE session_id = OLD.id;
END;
)sql";

// The uploader asks for the first due jobs in chunk order on every pass, while a recording adds
// a job every few seconds. Each job keeps its chunk's sequence, filled by trigger whoever writes
// it, and the waiting jobs are indexed in that order, so the query walks the index from its
// start and stops at its limit instead of sorting every waiting job.
constexpr std::string_view kUploadQueueBySequence = R"sql(
ALTER TABLE upload_queue ADD COLUMN chunk_sequence INTEGER;
UPDATE upload_queue
SET chunk_sequence = (SELECT c.sequence FROM local_audio_chunks c WHERE c.id = upload_queue.chunk_id);
CREATE INDEX idx_queue_waiting_by_sequence ON upload_queue(chunk_sequence, next_attempt_at)
WHERE status IN ('pending', 'failed');
CREATE TRIGGER upload_queue_sequence_after_insert
AFTER INSERT ON upload_queue
BEGIN
    UPDATE upload_queue
    SET chunk_sequence = (SELECT c.sequence FROM local_audio_chunks c WHERE c.id = NEW.chunk_id)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER upload_queue_sequence_after_chunk_update
AFTER UPDATE OF sequence ON local_audio_chunks
WHEN NEW.sequence IS NOT OLD.sequence
BEGIN
    UPDATE upload_queue SET chunk_sequence = NEW.sequence WHERE chunk_id = NEW.id;
END;
)sql";

// Every recording and every pending discard belongs to the account that was signed in when it
// was made, and waits for that account: the queues offer only the rows of the account the page
// has bound, so an account switch neither sends one person's recordings under another's account
// nor gives them up. Rows made while no account was bound (before this migration, or while
// signed out) go to the next account that binds.
constexpr std::string_view kQueueOwners = R"sql(
ALTER TABLE local_recording_sessions ADD COLUMN owner_user_id TEXT;
ALTER TABLE discard_tombstones ADD COLUMN owner_user_id TEXT;
CREATE TABLE queue_account (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    user_id TEXT
);
INSERT INTO queue_account (id, user_id) VALUES (1, NULL);
CREATE TRIGGER local_recording_sessions_owner_after_insert
AFTER INSERT ON local_recording_sessions
WHEN NEW.owner_user_id IS NULL
BEGIN
    UPDATE local_recording_sessions SET owner_user_id = (SELECT user_id FROM queue_account WHERE id = 1)
    WHERE id = NEW.id;
END;
CREATE TRIGGER discard_tombstones_owner_after_insert
AFTER INSERT ON discard_tombstones
WHEN NEW.owner_user_id IS NULL
BEGIN
    UPDATE discard_tombstones SET owner_user_id = (SELECT user_id FROM queue_account WHERE id = 1)
    WHERE meeting_id = NEW.meeting_id;
END;
)sql";

constexpr Migration kMigrations[] = {
    { "0001_initial", kInitial },
    { "0002_durable_server_sync", kDurableServerSync },
    { "0003_discard_tombstones", kDiscardTombstones },
    { "0004_upload_queue_by_session", kUploadQueueBySession },
    { "0005_session_counts", kSessionCounts },
    { "0006_upload_queue_by_sequence", kUploadQueueBySequence },
    { "0007_queue_owners", kQueueOwners },
};

Result<bool> is_applied(Connection& connection, std::string_view name)
{
    auto statement = TRY(connection.prepare("SELECT 1 FROM schema_migrations WHERE name = ?", { name }));
    return statement.step();
}

}

std::span<Migration const> builtin_migrations()
{
    return kMigrations;
}

Result<void> run_migrations(Connection& connection, std::span<Migration const> migrations)
{
    TRY(connection.execute(R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
    name TEXT PRIMARY KEY,
    applied_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql"));
    for (auto const& migration : migrations) {
        if (TRY(is_applied(connection, migration.name)))
            continue;
        TRY(connection.write_transaction([&]() -> Result<void> {
            TRY(connection.execute(migration.statements));
            TRY(connection.run("INSERT INTO schema_migrations (name) VALUES (?)", { migration.name }));
            return {};
        }));
        log::info(kLogTarget, "migration_applied migration={}", migration.name);
    }
    return {};
}

}
