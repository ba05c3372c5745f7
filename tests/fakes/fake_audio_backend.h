#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace mervalo::test {

// The device end of a stream the fake opened: tests deliver buffers and break it.
class FakeDeviceStream {
public:
    FakeDeviceStream(std::string device, platform::StreamFormat format)
        : m_device(std::move(device))
        , m_format(format)
    {
    }

    void deliver(std::vector<float> samples, platform::Clock::Instant captured_at) { m_buffers.offer({ std::move(samples), captured_at }); }
    // The audio system reports the stream failed.
    void break_stream() { m_lost.store(true); }
    // The stream is gone: its queue closes.
    void disconnect() { m_buffers.close(); }
    // The system's default device moved away from this stream's device.
    void supersede() { m_superseded.store(true); }

    [[nodiscard]] std::string const& device() const { return m_device; }
    [[nodiscard]] platform::StreamFormat format() const { return m_format; }
    [[nodiscard]] bool lost() const { return m_lost.load(); }
    [[nodiscard]] bool superseded() const { return m_superseded.load(); }
    // The capture closed its stream.
    [[nodiscard]] bool released() const { return m_released.load(); }
    void mark_released() { m_released.store(true); }
    // While held, closing the stream waits until it is let go, as a device that is slow to close.
    void hold_release(bool held);
    void wait_while_held();
    [[nodiscard]] platform::BufferQueue& buffers() { return m_buffers; }

private:
    std::string m_device;
    platform::StreamFormat m_format;
    std::atomic<bool> m_lost { false };
    std::atomic<bool> m_superseded { false };
    std::atomic<bool> m_released { false };
    std::mutex m_hold_mutex;
    std::condition_variable m_let_go;
    bool m_held { false }; // Guarded by m_hold_mutex.
    platform::BufferQueue m_buffers;
};

// Devices and streams scripted by the test. Unless told otherwise every device opens at
// 48 kHz mono float.
class FakeAudioBackend final : public platform::AudioBackend {
public:
    // The name under which the system-audio stream is controlled.
    static constexpr std::string_view kSystemDevice = "@system@";

    ~FakeAudioBackend() override;

    Result<platform::DeviceList> input_devices() override;
    Result<platform::DeviceList> output_devices() override;
    Result<std::unique_ptr<platform::AudioStream>> open_input(std::string const& choice) override;
    Result<std::unique_ptr<platform::AudioStream>> open_system_audio() override;

    // Controls.
    // Devices whose ids are the names they are shown by.
    void set_inputs(std::vector<std::string> names, std::optional<std::string> default_name);
    void set_outputs(std::vector<std::string> names, std::optional<std::string> default_name);
    void set_format(std::string const& device, platform::StreamFormat);
    // Opens of this device fail with `error` until cleared with none.
    void fail_opens(std::string const& device, std::optional<AppError> error);
    void fail_listing(std::optional<AppError> error);
    // While on, every open blocks until it is turned off again (then it fails).
    void hang_opens(bool on);

    // Observations.
    // The latest stream opened on the device, none before the first.
    [[nodiscard]] std::shared_ptr<FakeDeviceStream> latest(std::string const& device) const;
    // Every successful open, in order, by device name.
    [[nodiscard]] std::vector<std::string> opened() const;

private:
    Result<std::unique_ptr<platform::AudioStream>> open(std::string const& device, platform::StreamFormat default_format);

    mutable std::mutex m_mutex;
    std::condition_variable m_unhung;
    platform::DeviceList m_inputs; // Guarded by m_mutex.
    platform::DeviceList m_outputs; // Guarded by m_mutex.
    std::map<std::string, platform::StreamFormat, std::less<>> m_formats; // Guarded by m_mutex.
    std::map<std::string, AppError, std::less<>> m_open_failures; // Guarded by m_mutex.
    std::optional<AppError> m_listing_failure; // Guarded by m_mutex.
    bool m_hanging { false }; // Guarded by m_mutex.
    std::map<std::string, std::shared_ptr<FakeDeviceStream>, std::less<>> m_latest; // Guarded by m_mutex.
    std::vector<std::string> m_opened; // Guarded by m_mutex.
};

}
