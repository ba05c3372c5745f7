#pragma once

#include <filesystem>
#include <memory>

#include "crypto/sealed_blob.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::recorder {
class Recorder;
}
namespace mervalo::detection {
struct DetectionState;
}
namespace mervalo::store_update {
class StoreUpdateController;
}

namespace mervalo::state {

// The application state that set-up builds once and every command, the detection thread and
// the exit handlers share for the rest of the process.
struct AppState {
    std::filesystem::path data_dir;
    std::shared_ptr<db::SharedDatabase> db;
    std::shared_ptr<recorder::Recorder> recorder;
    // The recorder holds a copy of its own.
    crypto::AudioKey audio_key;
    std::shared_ptr<detection::DetectionState> detection;
    std::shared_ptr<store_update::StoreUpdateController> store_update;
};

}
