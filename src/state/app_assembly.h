#pragma once

#include <filesystem>
#include <memory>

#include "audio/capture.h"
#include "crypto/sealed_blob.h"
#include "error/app_error.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::platform {
class Clock;
class Shell;
}

namespace mervalo::state {

struct AppState;

// Creates the data folder, "recordings" and "logs", private to the user.
[[nodiscard]] Result<void> create_data_folders(std::filesystem::path const& data_dir);

// The application state around an opened store: the recorder, the detection fields and the
// store-update service (idle unless the build is store-packaged, which it never is here). The
// desktop start-up and the command-line harness build it alike.
[[nodiscard]] std::shared_ptr<AppState> build_app_state(std::filesystem::path const& data_dir, std::shared_ptr<db::SharedDatabase>,
    crypto::AudioKey, platform::Clock const&, audio::CaptureServices, platform::Shell&);

// The exit flush: an active recording is stopped without finalising, so it is recovered later.
void flush_recording_for_exit(AppState const&);

}
