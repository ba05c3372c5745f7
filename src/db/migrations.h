#pragma once

#include <span>
#include <string_view>

#include "db/connection.h"
#include "error/app_error.h"

namespace mervalo::db {

// One step of the schema: a name recorded in "schema_migrations" once its statements ran.
struct Migration {
    std::string_view name;
    std::string_view statements;
};

// "0001_initial", "0002_durable_server_sync", "0003_discard_tombstones",
// "0004_upload_queue_by_session", "0005_session_counts", "0006_upload_queue_by_sequence" and
// "0007_queue_owners", in the order they run.
[[nodiscard]] std::span<Migration const> builtin_migrations();

// Runs every migration not yet recorded, in order. Each migration and its bookkeeping row commit
// together, so one that fails part-way leaves nothing behind and runs whole at the next start.
[[nodiscard]] Result<void> run_migrations(Connection&, std::span<Migration const> = builtin_migrations());

}
