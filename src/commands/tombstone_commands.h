#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// Meetings whose discard on the service must still be retried: upsert_discard_tombstone,
// pending_discard_tombstones, clear_discard_tombstone, bump_discard_tombstone.
void add_tombstone_commands(CommandTable&);

}
