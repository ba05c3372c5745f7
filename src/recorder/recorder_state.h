#pragma once

#include <cstdint>
#include <string_view>

namespace mervalo::recorder {

enum class RecorderState : std::uint8_t {
    Idle,
    Preparing,
    Recording,
    Paused,
    Finalizing,
    Finalized,
    Failed,
    Discarding,
};

[[nodiscard]] std::string_view state_name(RecorderState);
// Whether the validated transition from one state to another is allowed. Idle is never a
// target: the sequences return to it directly.
[[nodiscard]] bool transition_allowed(RecorderState from, RecorderState to);

}
