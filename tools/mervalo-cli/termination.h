#pragma once

#include <memory>

namespace mervalo::cli {

class CoreSession;

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts from then on, and
// waits for them on a thread of its own. A signal flushes the recording of the core named below,
// as the desktop application's exit does, then ends the process with 128 + the signal's number.
// Call it before the core starts its threads.
void watch_termination_signals();

// The core whose recording a termination signal flushes.
void set_core_to_flush(CoreSession&);

// Takes the core down (its own end flushes the recording) where a signal cannot cut in.
void take_down_core(std::unique_ptr<CoreSession>);

}
