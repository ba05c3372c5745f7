#pragma once

#include <filesystem>
#include <memory>

#include "audio/capture.h"
#include "crypto/sealed_blob.h"
#include "error/app_error.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::detection {
class DetectionThread;
}
namespace mervalo::platform {
class Clock;
class ProcessList;
class Shell;
class WindowList;
}
namespace mervalo::state {
struct AppState;
}

namespace mervalo::app {

// The application state around an opened store: the recorder, the detection fields and the
// store-update service (idle unless the build is store-packaged, which it never is here).
[[nodiscard]] std::shared_ptr<state::AppState> build_app_state(std::filesystem::path const& data_dir,
    std::shared_ptr<db::SharedDatabase>, crypto::AudioKey, platform::Clock const&, audio::CaptureServices, platform::Shell&);

// Starts the "mervalo-detection" thread on the state; it stops when the result is destroyed.
[[nodiscard]] Result<std::unique_ptr<detection::DetectionThread>> start_detection_thread(state::AppState&, platform::Clock const&,
    platform::Shell&, platform::ProcessList&, platform::WindowList&);

// The exit flush: an active recording is stopped without finalising, so it is recovered later.
void flush_recording_for_exit(state::AppState const&);

}
