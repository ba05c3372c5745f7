#pragma once

// A recorder on the audio server for one benchmark, with a data folder and a database of its
// own, removed at the end.

#include <filesystem>
#include <optional>
#include <unistd.h>

#include "db/database.h"
#include "platform/linux/pulse_audio_backend.h"
#include "recorder/recorder.h"
#include "store_update/install_gate.h"

namespace mervalo::bench {

class PulseRecorder {
public:
    explicit PulseRecorder(std::string const& name, std::shared_ptr<platform::AudioBackend> backend = std::make_shared<platform::PulseAudioBackend>())
        : m_data_dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_data_dir);
        auto database = db::open_database(m_data_dir / "mervalo.sqlite");
        if (!database)
            return;
        crypto::AudioKey key;
        key.bytes.fill(7);
        m_recorder.emplace(m_data_dir, *database, key, m_clock, audio::CaptureServices { std::move(backend) });
    }
    ~PulseRecorder()
    {
        m_recorder.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_data_dir, ignored);
    }
    PulseRecorder(PulseRecorder const&) = delete;
    PulseRecorder& operator=(PulseRecorder const&) = delete;

    // None when its database could not open.
    [[nodiscard]] recorder::Recorder* recorder() { return m_recorder ? &*m_recorder : nullptr; }
    [[nodiscard]] store_update::InstallGate& gate() { return m_gate; }

private:
    std::filesystem::path m_data_dir;
    platform::SystemClock const m_clock;
    std::optional<recorder::Recorder> m_recorder;
    store_update::InstallGate m_gate { [](std::string_view) {} };
};

}
