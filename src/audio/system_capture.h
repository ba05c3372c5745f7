#pragma once

#include "error/app_error.h"

namespace mervalo::audio {

struct CaptureContext;

// The system-audio capture thread's work: opens the monitor of the default output, reports the
// opening, then captures until stopped, following the default output and reopening after the
// audio server comes back. While the server sends nothing for 100 ms or more, the gap is filled
// with silence.
[[nodiscard]] Result<void> run_system_capture(CaptureContext&);

}
