#pragma once

#include <functional>

#include "error/app_error.h"

namespace mervalo::audio {

// What the system answers when a capture asks to use the microphone.
enum class MicrophoneAccess { Granted, Denied, Unanswered };

// Asks for the microphone, waiting for the user's answer where the system prompts.
using MicrophoneAccessCheck = std::function<MicrophoneAccess()>;

// Linux has no microphone permission: any user may open the audio server's sources.
[[nodiscard]] MicrophoneAccess system_microphone_access();

// Denied becomes MicrophoneDenied; a prompt nobody answered becomes AudioUnavailable.
[[nodiscard]] Result<void> require_microphone_access(MicrophoneAccessCheck const&);

}
