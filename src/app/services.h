#pragma once

#include <memory>

#include "error/app_error.h"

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

// Starts the "mervalo-detection" thread on the state; it stops when the result is destroyed.
[[nodiscard]] Result<std::unique_ptr<detection::DetectionThread>> start_detection_thread(state::AppState&, platform::Clock const&,
    platform::Shell&, platform::ProcessList&, platform::WindowList&);

}
