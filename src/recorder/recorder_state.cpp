/*
 * Holds the names of the engine's states and the table of changes that set_state accepts.
 */
#include "recorder/recorder_state.h"

#include <array>

namespace mervalo::recorder {

std::string_view state_name(RecorderState state)
{
    // Indexed by the enum's value, so the order must follow its declaration: Paused is 3 and
    // kNames[3] is "paused".
    static constexpr std::array<std::string_view, 8> kNames = {
        "idle", "preparing", "recording", "paused", "finalizing", "finalized", "failed", "discarding",
    };
    return kNames[static_cast<std::size_t>(state)];
}

bool transition_allowed(RecorderState from, RecorderState to)
{
    using enum RecorderState;
    switch (from) {
    case Idle: return to == Preparing;
    case Preparing: return to == Recording || to == Failed;
    case Recording: return to == Paused || to == Finalizing || to == Failed || to == Discarding;
    case Paused: return to == Recording || to == Finalizing || to == Failed || to == Discarding;
    case Finalizing: return to == Finalized || to == Failed;
    // Left only through return_to_idle.
    case Finalized:
    case Failed:
    case Discarding: return false;
    }
    return false;
}

}
