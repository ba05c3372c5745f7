#pragma once

#include "error/app_error.h"
#include "recorder/stop.h"

namespace mervalo::recorder {

class Recorder;

// Throws the running or paused recording away: its threads, upload jobs, rows, chunk files and
// cached meeting. The engine returns to idle either way; a row or folder that could not be
// removed fails the discard with that error.
[[nodiscard]] Result<StopSummary> discard_recording_task(Recorder&);

}
