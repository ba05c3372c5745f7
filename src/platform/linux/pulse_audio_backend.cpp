#include "platform/linux/pulse_audio_backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include "log/log.h"
#include "util/c_deleter.h"

namespace mervalo::platform {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::audio::pulse";

// A server that does not answer within this time counts as unavailable, so that no caller
// waits on it for ever.
constexpr auto kServerTimeout = std::chrono::seconds(5);
// Deliveries of about 40 ms: each one wakes a capture thread, and recording needs no lower latency.
constexpr std::uint32_t kFragmentsPerSecond = 25;
constexpr std::uint32_t kSystemAudioRate = 48000;
constexpr std::uint8_t kSystemAudioChannels = 2;

using Mainloop = std::unique_ptr<pa_threaded_mainloop, CDeleter<pa_threaded_mainloop_free>>;
using Context = std::unique_ptr<pa_context, CDeleter<pa_context_unref>>;
using Operation = std::unique_ptr<pa_operation, CDeleter<pa_operation_unref>>;

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(LoopLock const&) = delete;
    LoopLock& operator=(LoopLock const&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// Signalled from a libpulse callback, waited for by the calling thread outside the main loop's
// lock, with a time limit.
class Completion {
public:
    void signal()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    [[nodiscard]] bool wait(std::chrono::nanoseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done { false }; // Guarded by m_mutex.
};

struct SourceInfo {
    std::string name;
    std::string display_name;
    bool is_monitor { false };
    std::uint32_t rate { 0 };
    std::uint8_t channels { 0 };
};

// What the server says about its devices at one moment.
struct ServerDevices {
    std::string default_source;
    std::string default_sink;
    std::vector<SourceInfo> sources;
    std::vector<SourceInfo> sinks;
};

std::string display_name(char const* name, char const* description)
{
    if (description != nullptr && *description != '\0')
        return description;
    return name != nullptr ? name : "";
}

// One entry of a source or sink list; the list's end signals its completion.
template <typename Info>
void collect_device(Info const* info, int end, std::vector<SourceInfo>& devices, Completion& done)
{
    if (end != 0) {
        done.signal();
        return;
    }
    bool is_monitor = false;
    if constexpr (requires { info->monitor_of_sink; })
        is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    devices.push_back({ info->name, display_name(info->name, info->description), is_monitor, info->sample_spec.rate, info->sample_spec.channels });
}

std::string server_error(pa_context* context)
{
    return pa_strerror(pa_context_errno(context));
}

}

// The main loop thread and the context on it. Streams keep it alive while they run.
class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
public:
    static Result<std::shared_ptr<PulseConnection>> connect();
    ~PulseConnection();

    [[nodiscard]] bool alive() const { return !m_dead.load(); }
    [[nodiscard]] Result<ServerDevices> devices();
    [[nodiscard]] Result<std::unique_ptr<AudioStream>> open_record(std::string const& device, StreamFormat, std::string display_name, bool follow_moves);

    pa_threaded_mainloop* loop() const { return m_loop.get(); }

private:
    PulseConnection() = default;

    // Starts an operation under the loop's lock and waits for its completion; an operation
    // that does not complete in time is cancelled, so its callback can no longer run.
    template <typename Start>
    Result<void> run_operation(char const* what, Completion& completion, Start start);

    static void on_context_state(pa_context*, void* self);

    Mainloop m_loop;
    Context m_context;
    Completion m_ready;
    std::atomic<bool> m_dead { false };
};

namespace {

class PulseStream final : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, StreamFormat format, std::string name)
        : m_connection(std::move(connection))
        , m_format(format)
        , m_name(std::move(name))
    {
    }

    ~PulseStream() override
    {
        if (m_stream == nullptr)
            return;
        LoopLock lock(m_connection->loop());
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    StreamFormat format() const override { return m_format; }
    std::string const& device_name() const override { return m_name; }
    bool lost() const override { return m_lost.load(); }
    BufferQueue& buffers() override { return m_buffers; }

    // Called with the loop locked.
    Result<void> connect(pa_context* context, std::string const& device, bool follow_moves)
    {
        pa_sample_spec const spec { PA_SAMPLE_FLOAT32NE, m_format.sample_rate, static_cast<std::uint8_t>(m_format.channels) };
        m_stream = pa_stream_new(context, "Mervalo capture", &spec, nullptr);
        if (m_stream == nullptr)
            return std::unexpected(AppError::audio_unavailable(fmt::format("build_input_stream: {}", server_error(context))));
        pa_stream_set_state_callback(m_stream, &PulseStream::on_state, this);
        pa_stream_set_read_callback(m_stream, &PulseStream::on_read, this);
        std::uint32_t const fragment = static_cast<std::uint32_t>(pa_frame_size(&spec)) * std::max<std::uint32_t>(1, m_format.sample_rate / kFragmentsPerSecond);
        pa_buffer_attr const attributes { static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment };
        // A microphone stays on the device it was opened on: when that device goes, the stream
        // fails and the capture decides where to go next.
        auto const flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (follow_moves ? 0 : PA_STREAM_DONT_MOVE));
        if (pa_stream_connect_record(m_stream, device.c_str(), &attributes, flags) < 0)
            return std::unexpected(AppError::audio_unavailable(fmt::format("play: {}", server_error(context))));
        return {};
    }

    // Waits outside the loop's lock until the server accepted or refused the stream.
    Result<void> wait_ready()
    {
        if (!m_settled.wait(kServerTimeout))
            return std::unexpected(AppError::audio_unavailable("play: the audio server did not answer"));
        if (m_lost.load())
            return std::unexpected(AppError::audio_unavailable(fmt::format("play: {}", m_failure)));
        return {};
    }

private:
    static void on_state(pa_stream* stream, void* opaque)
    {
        auto* self = static_cast<PulseStream*>(opaque);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->m_settled.signal();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->m_failure = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
            if (!self->m_lost.exchange(true))
                log::error(kLogTarget, "input_stream_error error={}", self->m_failure);
            self->m_buffers.close();
            self->m_settled.signal();
            break;
        default:
            break;
        }
    }

    static void on_read(pa_stream* stream, std::size_t, void* opaque)
    {
        auto* self = static_cast<PulseStream*>(opaque);
        auto const captured_at = std::chrono::steady_clock::now();
        while (pa_stream_readable_size(stream) > 0) {
            void const* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (no data) is a gap the capture's silence fill covers.
            if (data != nullptr) {
                std::vector<float> samples(bytes / sizeof(float));
                std::memcpy(samples.data(), data, samples.size() * sizeof(float));
                self->m_buffers.offer({ std::move(samples), captured_at });
            }
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<PulseConnection> m_connection;
    StreamFormat m_format;
    std::string m_name;
    pa_stream* m_stream { nullptr }; // Used under the loop's lock.
    std::string m_failure; // Written before m_settled or m_lost are signalled.
    std::atomic<bool> m_lost { false };
    Completion m_settled;
    BufferQueue m_buffers;
};

}

Result<std::shared_ptr<PulseConnection>> PulseConnection::connect()
{
    std::shared_ptr<PulseConnection> connection(new PulseConnection());
    connection->m_loop.reset(pa_threaded_mainloop_new());
    if (!connection->m_loop)
        return std::unexpected(AppError::audio_unavailable("enumerate: cannot create the audio main loop"));
    pa_threaded_mainloop_set_name(connection->loop(), "mervalo-pulse");
    connection->m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(connection->loop()), "Mervalo"));
    if (!connection->m_context)
        return std::unexpected(AppError::audio_unavailable("enumerate: cannot create the audio context"));
    pa_context_set_state_callback(connection->m_context.get(), &PulseConnection::on_context_state, connection.get());
    if (pa_context_connect(connection->m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: {}", server_error(connection->m_context.get()))));
    if (pa_threaded_mainloop_start(connection->loop()) < 0)
        return std::unexpected(AppError::audio_unavailable("enumerate: cannot start the audio main loop"));
    if (!connection->m_ready.wait(kServerTimeout))
        return std::unexpected(AppError::audio_unavailable("enumerate: the audio server did not answer"));
    if (!connection->alive()) {
        LoopLock lock(connection->loop());
        return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: {}", server_error(connection->m_context.get()))));
    }
    return connection;
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        if (m_loop) {
            LoopLock lock(loop());
            pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
            pa_context_disconnect(m_context.get());
        } else {
            pa_context_disconnect(m_context.get());
        }
    }
    if (m_loop)
        pa_threaded_mainloop_stop(loop());
    m_context.reset();
    m_loop.reset();
}

void PulseConnection::on_context_state(pa_context* context, void* opaque)
{
    auto* self = static_cast<PulseConnection*>(opaque);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->m_ready.signal();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->m_dead.store(true);
        self->m_ready.signal();
        break;
    default:
        break;
    }
}

template <typename Start>
Result<void> PulseConnection::run_operation(char const* what, Completion& completion, Start start)
{
    Operation operation;
    {
        LoopLock lock(loop());
        operation.reset(start(m_context.get()));
        if (!operation)
            return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: {}: {}", what, server_error(m_context.get()))));
    }
    if (completion.wait(kServerTimeout))
        return {};
    LoopLock lock(loop());
    pa_operation_cancel(operation.get());
    return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: {}: the audio server did not answer", what)));
}

Result<ServerDevices> PulseConnection::devices()
{
    struct Request {
        ServerDevices devices;
        Completion server_done;
        Completion sources_done;
        Completion sinks_done;
    } request;

    TRY(run_operation("server info", request.server_done, [&](pa_context* context) {
        return pa_context_get_server_info(
            context,
            [](pa_context*, pa_server_info const* info, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                if (info != nullptr) {
                    request->devices.default_source = info->default_source_name != nullptr ? info->default_source_name : "";
                    request->devices.default_sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
                }
                request->server_done.signal();
            },
            &request);
    }));
    TRY(run_operation("sources", request.sources_done, [&](pa_context* context) {
        return pa_context_get_source_info_list(
            context,
            [](pa_context*, pa_source_info const* info, int end, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                collect_device(info, end, request->devices.sources, request->sources_done);
            },
            &request);
    }));
    TRY(run_operation("sinks", request.sinks_done, [&](pa_context* context) {
        return pa_context_get_sink_info_list(
            context,
            [](pa_context*, pa_sink_info const* info, int end, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                collect_device(info, end, request->devices.sinks, request->sinks_done);
            },
            &request);
    }));
    return std::move(request.devices);
}

Result<std::unique_ptr<AudioStream>> PulseConnection::open_record(std::string const& device, StreamFormat format, std::string name, bool follow_moves)
{
    auto stream = std::make_unique<PulseStream>(shared_from_this(), format, std::move(name));
    {
        LoopLock lock(loop());
        TRY(stream->connect(m_context.get(), device, follow_moves));
    }
    TRY(stream->wait_ready());
    return std::unique_ptr<AudioStream>(std::move(stream));
}

PulseAudioBackend::PulseAudioBackend() = default;
PulseAudioBackend::~PulseAudioBackend() = default;

Result<std::shared_ptr<PulseConnection>> PulseAudioBackend::connection()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_connection->alive())
        m_connection = TRY(PulseConnection::connect());
    return m_connection;
}

namespace {

DeviceList device_list(std::vector<SourceInfo> const& devices, std::string const& default_name)
{
    DeviceList list;
    for (auto const& device : devices) {
        if (device.is_monitor)
            continue;
        list.names.push_back(device.display_name);
        if (device.name == default_name && !list.default_name)
            list.default_name = device.display_name;
    }
    return list;
}

}

Result<DeviceList> PulseAudioBackend::input_devices()
{
    auto const devices = TRY(TRY(connection())->devices());
    // A default source that is a monitor means the computer has no microphone.
    return device_list(devices.sources, devices.default_source);
}

Result<DeviceList> PulseAudioBackend::output_devices()
{
    auto const devices = TRY(TRY(connection())->devices());
    return device_list(devices.sinks, devices.default_sink);
}

Result<std::unique_ptr<AudioStream>> PulseAudioBackend::open_input(std::string const& name)
{
    auto server = TRY(connection());
    auto const devices = TRY(server->devices());
    for (auto const& source : devices.sources) {
        if (source.is_monitor || source.display_name != name)
            continue;
        StreamFormat const format { std::max<std::uint32_t>(1, source.rate), std::max<std::uint16_t>(1, source.channels), SampleFormat::F32 };
        return server->open_record(source.name, format, source.display_name, false);
    }
    return std::unexpected(AppError::audio_unavailable("chosen device not listed"));
}

Result<std::unique_ptr<AudioStream>> PulseAudioBackend::open_system_audio()
{
    auto server = TRY(connection());
    auto const devices = TRY(server->devices());
    auto const sink = std::ranges::find(devices.sinks, devices.default_sink, &SourceInfo::name);
    if (devices.default_sink.empty() || sink == devices.sinks.end())
        return std::unexpected(AppError::no_output_device());
    // The monitor follows the default output when the user switches it.
    return server->open_record("@DEFAULT_MONITOR@", { kSystemAudioRate, kSystemAudioChannels, SampleFormat::F32 }, sink->display_name, true);
}

}
