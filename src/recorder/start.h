#pragma once

#include <optional>
#include <string>

#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::store_update {
class InstallGate;
}

namespace mervalo::recorder {

class Recorder;

struct StartRequest {
    std::string source;
    std::optional<std::string> title;
    std::optional<Uuid> entity_id;
    std::optional<std::string> microphone_device_id;
    std::optional<std::string> output_device_id;
    // A meeting platform's key when the recording is for a detected meeting.
    std::optional<std::string> detected_platform;
};

// Starts both captures and the chunk writer for a new session and returns its id. Holds the
// install gate throughout, so no store install commits meanwhile. A failure once the engine is
// preparing removes what the start created and leaves the engine idle.
[[nodiscard]] Result<Uuid> start_recording_task(Recorder&, store_update::InstallGate&, StartRequest const&);

}
