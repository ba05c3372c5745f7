#pragma once

#include <optional>

#include "commands/command_table.h"

namespace mervalo::commands {

// The durable queues the page's uploader works through: chunk uploads (pending_uploads,
// read_chunk, mark_upload_result, abandon_upload, unsent_recordings), meeting registrations and
// finalisations (pending_meeting_registrations, mark_registration_retry,
// pending_finalizations, mark_finalization_result).
void add_queue_commands(CommandTable&);

}
