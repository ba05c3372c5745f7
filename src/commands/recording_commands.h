#pragma once

#include "commands/command_table.h"

namespace mervalo::platform {
class Shell;
}

namespace mervalo::commands {

// start_recording, stop_recording, discard_recording, pause_recording, resume_recording,
// attach_meeting, recording_snapshot, upload_queue_snapshot.
void add_recording_commands(CommandTable&);

// The tray, the widget and the interface follow what the engine holds after a stop or discard,
// whether it succeeded or not.
void settle_after_recording_ends(CommandContext&);

inline constexpr std::string_view kUploadWorkReadyEvent = "mervalo://upload-work-ready";

}
