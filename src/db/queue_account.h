#pragma once

#include <optional>
#include <vector>

#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The account the queues serve. Every session and discard tombstone carries the account that
// was bound when it was written (stamped by trigger); the queues offer only the bound account's
// rows, and rows written while no account was bound go to the next account that binds.
namespace mervalo::db {

// In a query, the condition that a session or tombstone row is the bound account's; "IS" makes
// no account bound match the rows without an owner. Prefixed with a table's alias it reads that
// table's owner.
inline constexpr std::string_view kOwnedByBoundAccount = "owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)";

// Binds the account (none when signed out), and gives it every row that has no owner yet, in
// one transaction.
[[nodiscard]] Result<void> bind_queue_account(SharedDatabase&, std::optional<Uuid> user_id);

// The sessions of every account but the bound one (with no account bound, of every owner), which
// deleting the bound account's data keeps.
[[nodiscard]] Result<std::vector<Uuid>> other_accounts_sessions(SharedDatabase&);

enum class OtherAccountsData { None, Remain };

// Forgets the bound account's data, in one transaction: its sessions (their chunk rows, upload
// jobs and sync rows go with them) and its discard tombstones, and what belongs to whoever is
// signed in on this computer: the settings, secure settings included, and the meeting cache.
// The binding is lifted, so what is recorded next waits for the next account. With no account
// bound, the rows without an owner are the ones that go, as those are what the queues offer then.
// When other accounts' rows (sessions or tombstones) stay, the file is rebuilt so that no deleted
// row can be read from it; otherwise the caller replaces the database.
[[nodiscard]] Result<OtherAccountsData> delete_bound_account_data(SharedDatabase&);

}
