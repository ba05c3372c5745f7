#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// Sessions that a crash or a quit left unfinished: find_recoverable_sessions, recover_session,
// discard_session, keep_session_without_processing, and nudge_meeting_processing, which
// recovers or re-arms a meeting whose processing seems stuck. The recording in progress is
// never touched by any of them.
void add_recovery_commands(CommandTable&);

}
