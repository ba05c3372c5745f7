#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "detection/detection_pass.h"
#include "error/app_error.h"

namespace mervalo::detection {

inline constexpr std::string_view kDetectionThreadName = "mervalo-detection";
inline constexpr std::chrono::milliseconds kPassInterval { 2000 };

// The detection thread: a pass every `interval` (plus the pass's own work), the first one
// `interval` after the start. Destroying it stops the thread and waits for the current pass,
// so the application's exit never races a pass that still uses the state.
class DetectionThread {
public:
    // Fails with Internal "detection thread" when the thread cannot be started.
    [[nodiscard]] static Result<std::unique_ptr<DetectionThread>> start(
        DetectionState&, DetectionContext, std::chrono::milliseconds interval = kPassInterval);

    DetectionThread(DetectionThread const&) = delete;
    DetectionThread& operator=(DetectionThread const&) = delete;
    ~DetectionThread() = default;

    // Asks the thread to stop without waiting for it; the destructor waits.
    void request_stop() { m_thread.request_stop(); }

private:
    DetectionThread() = default;

    std::jthread m_thread;
};

}
