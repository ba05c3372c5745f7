/*
 * Stands in for the audio hardware, so tests can decide which devices exist, how they fail and
 * when they stall. Each successful open creates a device-side object shared by two holders: the
 * stream handed to the code under test and the backend, from which a test fetches it with
 * `latest`. The backend's settings and records are guarded by one mutex, because opens may run on
 * another thread than the test. Hanging opens and held releases wait on condition variables until
 * the test lets them go.
 */
#include "fakes/fake_audio_backend.h"

#include <algorithm>

namespace mervalo::test {

namespace {

// Devices whose ids are the names they are shown by.
platform::DeviceList device_list(std::vector<std::string> const& names, std::optional<std::string> default_id)
{
    // The default id is taken as given and not checked against the names, so a test can set a
    // default that is not in the list.
    platform::DeviceList list { .devices = {}, .default_id = std::move(default_id) };
    for (auto const& name : names)
        list.devices.push_back({ name, name });
    return list;
}

// The side of a stream that the code under test owns. It keeps no state of its own and forwards to
// the shared device object, so what a test changes there is seen here at once.
class FakeStream final : public platform::AudioStream {
public:
    explicit FakeStream(std::shared_ptr<FakeDeviceStream> device)
        : m_device(std::move(device))
    {
    }
    // Blocks the destroying thread for as long as a test holds the release, imitating a device
    // that is slow to close. The release is marked only after the wait, so a test can tell that
    // closing has begun but not finished.
    ~FakeStream() override
    {
        m_device->wait_while_held();
        m_device->mark_released();
    }

    platform::StreamFormat format() const override { return m_device->format(); }
    std::string const& device_id() const override { return m_device->device(); }
    bool lost() const override { return m_device->lost(); }
    bool superseded() const override { return m_device->superseded(); }
    platform::BufferQueue& buffers() override { return m_device->buffers(); }

private:
    std::shared_ptr<FakeDeviceStream> m_device;
};

}

// The lock is dropped before notifying, so woken threads do not run straight into a locked mutex.
void FakeDeviceStream::hold_release(bool held)
{
    {
        std::lock_guard lock(m_hold_mutex);
        m_held = held;
    }
    m_let_go.notify_all();
}

void FakeDeviceStream::wait_while_held()
{
    std::unique_lock lock(m_hold_mutex);
    // The predicate covers a release that was never held, which returns at once, and wake-ups
    // without cause.
    m_let_go.wait(lock, [this] { return !m_held; });
}

FakeAudioBackend::~FakeAudioBackend()
{
    // Wakes opens that still hang, since a condition variable must not be destroyed while it has
    // waiters that were not notified.
    hang_opens(false);
}

Result<platform::DeviceList> FakeAudioBackend::input_devices()
{
    std::lock_guard lock(m_mutex);
    if (m_listing_failure)
        return std::unexpected(*m_listing_failure);
    return m_inputs;
}

Result<platform::DeviceList> FakeAudioBackend::output_devices()
{
    std::lock_guard lock(m_mutex);
    if (m_listing_failure)
        return std::unexpected(*m_listing_failure);
    return m_outputs;
}

Result<std::unique_ptr<platform::AudioStream>> FakeAudioBackend::open_input(std::string const& choice)
{
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        auto const* device = m_inputs.find(choice);
        if (device == nullptr)
            return std::unexpected(AppError::audio_unavailable("chosen device not listed"));
        // The pointer leads into the list, which another thread may replace once the lock is gone,
        // so the id is copied inside the block. The block has to end before `open`, which locks
        // the same mutex.
        id = device->id;
    }
    return open(id, { 48000, 1, platform::SampleFormat::F32 });
}

Result<std::unique_ptr<platform::AudioStream>> FakeAudioBackend::open_system_audio()
{
    return open(std::string(kSystemDevice), { 48000, 2, platform::SampleFormat::F32 });
}

// The order of the checks decides the outcome: a hang comes before a configured failure, and a
// failure before the stream is made. Only an open that succeeds is recorded.
Result<std::unique_ptr<platform::AudioStream>> FakeAudioBackend::open(std::string const& device, platform::StreamFormat default_format)
{
    std::unique_lock lock(m_mutex);
    if (m_hanging) {
        // The wait gives up the mutex, so the test can still call the backend meanwhile. An open
        // that hung ends in an error even after it is let go.
        m_unhung.wait(lock, [this] { return !m_hanging; });
        return std::unexpected(AppError::audio_unavailable("play: open abandoned"));
    }
    // The failure stays in place, so later opens of the device fail too until `fail_opens` clears
    // it.
    if (auto failure = m_open_failures.find(device); failure != m_open_failures.end())
        return std::unexpected(failure->second);
    auto const format = m_formats.contains(device) ? m_formats.find(device)->second : default_format;
    auto stream = std::make_shared<FakeDeviceStream>(device, format);
    // Opening a device again replaces its entry here; the older stream lives on for whoever still
    // holds it. `m_opened` gets another line each time, so repeated opens can be counted.
    m_latest[device] = stream;
    m_opened.push_back(device);
    return std::make_unique<FakeStream>(std::move(stream));
}

void FakeAudioBackend::set_inputs(std::vector<std::string> names, std::optional<std::string> default_name)
{
    std::lock_guard lock(m_mutex);
    m_inputs = device_list(names, std::move(default_name));
}

void FakeAudioBackend::set_outputs(std::vector<std::string> names, std::optional<std::string> default_name)
{
    std::lock_guard lock(m_mutex);
    m_outputs = device_list(names, std::move(default_name));
}

void FakeAudioBackend::set_format(std::string const& device, platform::StreamFormat format)
{
    std::lock_guard lock(m_mutex);
    m_formats.insert_or_assign(device, format);
}

// An empty error removes the failure, so the device can be opened again.
void FakeAudioBackend::fail_opens(std::string const& device, std::optional<AppError> error)
{
    std::lock_guard lock(m_mutex);
    if (error)
        m_open_failures.insert_or_assign(device, *error);
    else
        m_open_failures.erase(device);
}

// Applies to the input and the output listing alike, until it is called with an empty error.
// Opening an input still looks the device up in the stored list and is not affected.
void FakeAudioBackend::fail_listing(std::optional<AppError> error)
{
    std::lock_guard lock(m_mutex);
    m_listing_failure = std::move(error);
}

void FakeAudioBackend::hang_opens(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_hanging = on;
    }
    m_unhung.notify_all();
}

std::shared_ptr<FakeDeviceStream> FakeAudioBackend::latest(std::string const& device) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_latest.find(device);
    // Null means the device has not been opened successfully yet.
    return found == m_latest.end() ? nullptr : found->second;
}

std::vector<std::string> FakeAudioBackend::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

}
