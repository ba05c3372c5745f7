#pragma once

#include "error/app_error.h"
#include "recorder/stop.h"

namespace mervalo::recorder {

class Recorder;

// Throws the running or paused recording away: its threads, upload jobs, rows, chunk files and
// cached meeting. Only a recording that is not there to discard fails it. A row or folder that
// could not be removed is logged and the discard still answers: the recording is gone from the
// engine, and the page must go on to discard the service's copy.
[[nodiscard]] Result<StopSummary> discard_recording_task(Recorder&);

}
