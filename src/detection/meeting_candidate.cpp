/*
 * Turns a detected meeting and its announcement into JSON objects for the interface, with keys in
 * the order listed here.
 */
#include "detection/meeting_candidate.h"
#include "util/json_values.h"

namespace mervalo::detection {

nlohmann::ordered_json to_json(MeetingCandidate const& candidate)
{
    // A missing title is written as null, so the key is present either way.
    return {
        { "platform", candidate.platform },
        { "display_name", candidate.display_name },
        { "source", candidate.source },
        { "suggested_title", candidate.suggested_title ? nlohmann::ordered_json(*candidate.suggested_title) : nullptr },
        { "confidence", json_float(candidate.confidence) },
        { "supports_process_loopback", candidate.supports_process_loopback },
        { "meeting_key", candidate.meeting_key },
    };
}

nlohmann::ordered_json to_json(MeetingDetectedEvent const& event)
{
    // The nested candidate keeps its snake-case keys inside this camel-case object.
    return {
        { "candidate", to_json(event.candidate) },
        { "mode", detection_mode_text(event.mode) },
        { "countdownSeconds", event.countdown_seconds },
    };
}

}
