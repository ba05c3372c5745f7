/*
 * Gates capture on microphone access: a supplied check decides, and an empty one falls back to the
 * system answer, which is granted here without any prompt.
 */
#include "audio/mic_permission.h"

namespace mervalo::audio {

MicrophoneAccess system_microphone_access()
{
    return MicrophoneAccess::Granted;
}

Result<void> require_microphone_access(MicrophoneAccessCheck const& check)
{
    switch (check ? check() : system_microphone_access()) {
    case MicrophoneAccess::Granted:
        return {};
    case MicrophoneAccess::Denied:
        return fail(AppError::microphone_denied());
    case MicrophoneAccess::Unanswered:
        return fail(AppError::audio_unavailable("microphone_prompt_unanswered"));
    }
    return {};
}

}
