#pragma once

#include <memory>
#include <mutex>

#include "platform/audio_backend.h"

namespace mervalo::platform {

class PulseConnection;

// Audio devices through libpulse, which PulseAudio and PipeWire's pulse server both speak.
// One connection to the server is shared by every stream and made again when it drops.
class PulseAudioBackend final : public AudioBackend {
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    Result<DeviceList> input_devices() override;
    Result<DeviceList> output_devices() override;
    Result<std::unique_ptr<AudioStream>> open_input(std::string const& choice) override;
    Result<std::unique_ptr<AudioStream>> open_system_audio() override;

private:
    Result<std::shared_ptr<PulseConnection>> connection();

    std::mutex m_mutex;
    std::shared_ptr<PulseConnection> m_connection; // Guarded by m_mutex.
};

}
