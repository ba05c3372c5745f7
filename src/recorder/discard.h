#pragma once

#include "error/app_error.h"
#include "recorder/stop.h"

namespace mervalo::recorder {

class Recorder;

// Throws the running or paused recording away: its threads, upload jobs, rows, chunk files and
// cached meeting. Succeeds with a summary even when the row or the folder could not be removed,
// which it reports as an error event.
[[nodiscard]] Result<StopSummary> discard_recording_task(Recorder&);

}
