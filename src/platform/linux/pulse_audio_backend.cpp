#include "platform/linux/pulse_audio_backend.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <iterator>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include "log/log.h"
#include "runtime/completion.h"
#include "util/c_deleter.h"

namespace mervalo::platform {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::audio::pulse";

// A server that does not answer within this time counts as unavailable, so that no caller
// waits on it for ever.
constexpr auto kServerTimeout = std::chrono::seconds(5);
constexpr auto kDeathCheckInterval = std::chrono::milliseconds(20);
// Deliveries of 15 ms. Each one wakes this connection's thread, most of what a recording costs,
// so they are not made smaller than they must be. But a source that the server derives from
// another (a remapped microphone, say) runs one delivery behind it, and a buffer's capture
// instant is known only from when it arrives: longer deliveries would put such a microphone and
// the system sound further apart than a syllable.
constexpr std::chrono::milliseconds kDelivery { 15 };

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

struct SourceInfo {
    std::string name;
    std::string display_name;
    bool is_monitor { false };
    StreamFormat format;
};

// An output and the source that records what it plays.
struct SinkMonitor {
    std::string sink;
    std::string monitor_source;
    StreamFormat format;
};

// What the server says about its devices at one moment.
struct ServerDevices {
    std::string default_source;
    std::string default_sink;
    std::vector<SourceInfo> sources;
    std::vector<SourceInfo> sinks;
};

// The device's own format, which the stream asks for, so that the server converts nothing: its
// 16-bit samples become floats in the copy the stream makes anyway. Other formats are asked for
// as floats.
StreamFormat own_format(pa_sample_spec const& spec)
{
    return { std::max<std::uint32_t>(1, spec.rate), std::max<std::uint16_t>(1, spec.channels),
        spec.format == PA_SAMPLE_S16NE ? SampleFormat::I16 : SampleFormat::F32 };
}

std::string display_name(char const* name, char const* description)
{
    if (description != nullptr && *description != '\0')
        return description;
    return name != nullptr ? name : "";
}

// One entry of a source or sink list; the list's end signals its completion.
template <typename Info>
void collect_device(Info const* info, int end, std::vector<SourceInfo>& devices, runtime::Completion& done)
{
    if (end != 0) {
        done.signal();
        return;
    }
    bool is_monitor = false;
    if constexpr (requires { info->monitor_of_sink; })
        is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    devices.push_back({ info->name, display_name(info->name, info->description), is_monitor, own_format(info->sample_spec) });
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
    [[nodiscard]] Result<SinkMonitor> default_sink_monitor();
    // Records the source `device`, shown as `id`; `monitored_sink` names the output whose monitor
    // it is, if it is one.
    [[nodiscard]] Result<std::unique_ptr<AudioStream>> open_record(std::string const& device, StreamFormat, std::string id,
        std::string monitored_sink = {});
    // The server's default output as its change events last told; empty before the first answer.
    [[nodiscard]] std::string default_sink() const;

    pa_threaded_mainloop* loop() const { return m_loop.get(); }

private:
    PulseConnection() = default;

    struct PendingOperation {
        char const* what;
        runtime::Completion* completion;
        Operation operation;
    };

    // Starts the operations in one hold of the loop's lock, so that their round trips to the
    // server overlap, and waits for all of them; those that do not complete in time are
    // cancelled, so their callbacks can no longer run.
    Result<void> run_operations(std::span<PendingOperation> operations);
    // Follows the server's default output from its change events.
    void watch_default_sink();
    void ask_default_sink();

    static void on_context_state(pa_context*, void* self);

    Mainloop m_loop;
    Context m_context;
    runtime::Completion m_ready;
    std::atomic<bool> m_dead { false };
    mutable std::mutex m_default_sink_mutex;
    std::string m_default_sink; // Guarded by m_default_sink_mutex.
};

namespace {

class PulseStream final : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, StreamFormat format, std::string id, std::string monitored_sink)
        : m_connection(std::move(connection))
        , m_format(format)
        , m_id(std::move(id))
        , m_monitored_sink(std::move(monitored_sink))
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
    std::string const& device_id() const override { return m_id; }
    bool lost() const override { return m_lost.load(); }
    bool superseded() const override
    {
        if (m_monitored_sink.empty())
            return false;
        auto const current = m_connection->default_sink();
        return !current.empty() && current != m_monitored_sink;
    }
    BufferQueue& buffers() override { return m_buffers; }

    // Called with the loop locked.
    Result<void> connect(pa_context* context, std::string const& device)
    {
        auto const sample_format = m_format.sample_format == SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
        pa_sample_spec const spec { sample_format, m_format.sample_rate, static_cast<std::uint8_t>(m_format.channels) };
        m_stream = pa_stream_new(context, "Mervalo capture", &spec, nullptr);
        if (m_stream == nullptr)
            return std::unexpected(AppError::audio_unavailable(fmt::format("build_input_stream: {}", server_error(context))));
        m_frame_bytes = pa_frame_size(&spec);
        m_sample_bytes = pa_sample_size(&spec);
        pa_stream_set_state_callback(m_stream, &PulseStream::on_state, this);
        pa_stream_set_read_callback(m_stream, &PulseStream::on_read, this);
        auto const fragment_frames = std::max<std::uint64_t>(1, std::uint64_t { m_format.sample_rate } * kDelivery.count() / 1000);
        auto const fragment = static_cast<std::uint32_t>(m_frame_bytes * fragment_frames);
        pa_buffer_attr const attributes { static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment };
        // A stream stays on the source it was opened on. The server would move it elsewhere when
        // that source goes, the system sound onto a microphone among others: instead it fails, and
        // the capture decides where to go next.
        auto const flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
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
        std::size_t const waiting = pa_stream_readable_size(stream);
        // Several fragments can be waiting at once: the last one has just arrived, and each one
        // before it was captured that much earlier. (The server's latency figures cannot serve
        // here: a monitor's count the output's playback latency, which its sound is yet to go
        // through, as if it had been recorded that long ago.)
        auto const first_captured = std::chrono::steady_clock::now() - self->duration_of(waiting);
        // What is waiting goes to the capture thread as one buffer, since each hand-over wakes
        // it; only a hole splits it.
        std::vector<float> samples;
        auto const hand_over = [&](std::size_t read) {
            if (samples.empty())
                return;
            // The capture instant of the buffer's last frame.
            self->m_buffers.offer({ std::exchange(samples, {}), first_captured + self->duration_of(read) });
        };
        std::size_t read = 0;
        while (waiting > read) {
            void const* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            if (data != nullptr) {
                if (samples.empty())
                    samples.reserve((waiting - read) / self->m_sample_bytes);
                self->append_samples(samples, data, bytes);
            } else {
                // A hole (no data) is a gap the capture's silence fill covers.
                hand_over(read);
            }
            read += bytes;
            pa_stream_drop(stream);
        }
        hand_over(read);
    }

    void append_samples(std::vector<float>& samples, void const* data, std::size_t bytes) const
    {
        if (m_format.sample_format == SampleFormat::I16) {
            auto const* values = static_cast<std::int16_t const*>(data);
            std::transform(values, values + bytes / sizeof(std::int16_t), std::back_inserter(samples),
                [](std::int16_t value) { return static_cast<float>(value) * (1.0f / 32768.0f); });
            return;
        }
        auto const* values = static_cast<float const*>(data);
        samples.insert(samples.end(), values, values + bytes / sizeof(float));
    }

    [[nodiscard]] std::chrono::nanoseconds duration_of(std::size_t bytes) const
    {
        auto const frames = static_cast<double>(bytes / m_frame_bytes);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(frames / m_format.sample_rate));
    }

    std::shared_ptr<PulseConnection> m_connection;
    StreamFormat m_format;
    std::string m_id;
    std::string m_monitored_sink;
    std::size_t m_frame_bytes { 1 };
    std::size_t m_sample_bytes { 1 };
    pa_stream* m_stream { nullptr }; // Used under the loop's lock.
    std::string m_failure; // Written before m_settled or m_lost are signalled.
    std::atomic<bool> m_lost { false };
    runtime::Completion m_settled;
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
    connection->watch_default_sink();
    return connection;
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        if (m_loop) {
            LoopLock lock(loop());
            pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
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

void PulseConnection::watch_default_sink()
{
    LoopLock lock(loop());
    pa_context_set_subscribe_callback(
        m_context.get(),
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* opaque) {
            if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                static_cast<PulseConnection*>(opaque)->ask_default_sink();
        },
        this);
    Operation(pa_context_subscribe(m_context.get(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
    ask_default_sink();
}

// Called with the loop locked; the answer arrives on the loop's thread.
void PulseConnection::ask_default_sink()
{
    Operation(pa_context_get_server_info(
        m_context.get(),
        [](pa_context*, pa_server_info const* info, void* opaque) {
            if (info == nullptr || info->default_sink_name == nullptr)
                return;
            auto* self = static_cast<PulseConnection*>(opaque);
            std::lock_guard lock(self->m_default_sink_mutex);
            self->m_default_sink = info->default_sink_name;
        },
        this));
}

std::string PulseConnection::default_sink() const
{
    std::lock_guard lock(m_default_sink_mutex);
    return m_default_sink;
}

Result<void> PulseConnection::run_operations(std::span<PendingOperation> operations)
{
    auto const cancel_all = [&] {
        LoopLock lock(loop());
        for (auto& pending : operations) {
            if (pending.operation)
                pa_operation_cancel(pending.operation.get());
        }
    };
    auto const deadline = std::chrono::steady_clock::now() + kServerTimeout;
    for (auto& pending : operations) {
        // A server that goes away answers nothing more: notice it within a moment, not at the limit.
        while (!pending.completion->wait(kDeathCheckInterval)) {
            if (!alive() || std::chrono::steady_clock::now() >= deadline) {
                cancel_all();
                return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: {}: the audio server did not answer", pending.what)));
            }
        }
    }
    return {};
}

Result<ServerDevices> PulseConnection::devices()
{
    struct Request {
        ServerDevices devices;
        runtime::Completion server_done;
        runtime::Completion sources_done;
        runtime::Completion sinks_done;
    } request;

    std::array<PendingOperation, 3> operations { { { "server info", &request.server_done, {} }, { "sources", &request.sources_done, {} },
        { "sinks", &request.sinks_done, {} } } };
    {
        LoopLock lock(loop());
        operations[0].operation.reset(pa_context_get_server_info(
            m_context.get(),
            [](pa_context*, pa_server_info const* info, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                if (info != nullptr) {
                    request->devices.default_source = info->default_source_name != nullptr ? info->default_source_name : "";
                    request->devices.default_sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
                }
                request->server_done.signal();
            },
            &request));
        operations[1].operation.reset(pa_context_get_source_info_list(
            m_context.get(),
            [](pa_context*, pa_source_info const* info, int end, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                collect_device(info, end, request->devices.sources, request->sources_done);
            },
            &request));
        operations[2].operation.reset(pa_context_get_sink_info_list(
            m_context.get(),
            [](pa_context*, pa_sink_info const* info, int end, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                collect_device(info, end, request->devices.sinks, request->sinks_done);
            },
            &request));
        for (auto& pending : operations) {
            if (!pending.operation) {
                auto const failure = AppError::audio_unavailable(fmt::format("enumerate: {}: {}", pending.what, server_error(m_context.get())));
                for (auto& started : operations) {
                    if (started.operation)
                        pa_operation_cancel(started.operation.get());
                }
                return std::unexpected(failure);
            }
        }
    }
    TRY(run_operations(operations));
    return std::move(request.devices);
}

Result<SinkMonitor> PulseConnection::default_sink_monitor()
{
    struct Request {
        std::optional<SinkMonitor> monitor;
        runtime::Completion done;
    } request;

    std::array<PendingOperation, 1> operations { { { "default sink", &request.done, {} } } };
    {
        LoopLock lock(loop());
        operations[0].operation.reset(pa_context_get_sink_info_by_name(
            m_context.get(), "@DEFAULT_SINK@",
            [](pa_context*, pa_sink_info const* info, int end, void* opaque) {
                auto* request = static_cast<Request*>(opaque);
                if (end != 0) {
                    request->done.signal();
                    return;
                }
                if (info->monitor_source_name != nullptr)
                    request->monitor = SinkMonitor { info->name, info->monitor_source_name, own_format(info->sample_spec) };
            },
            &request));
        if (!operations[0].operation)
            return std::unexpected(AppError::audio_unavailable(fmt::format("enumerate: default sink: {}", server_error(m_context.get()))));
    }
    TRY(run_operations(operations));
    // A server without outputs answers "no such entity" and no sink.
    if (!request.monitor)
        return std::unexpected(AppError::no_output_device());
    return std::move(*request.monitor);
}

Result<std::unique_ptr<AudioStream>> PulseConnection::open_record(std::string const& device, StreamFormat format, std::string id,
    std::string monitored_sink)
{
    auto stream = std::make_unique<PulseStream>(shared_from_this(), format, std::move(id), std::move(monitored_sink));
    {
        LoopLock lock(loop());
        TRY(stream->connect(m_context.get(), device));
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
        list.devices.push_back({ device.name, device.display_name });
        if (device.name == default_name)
            list.default_id = device.name;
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

Result<std::unique_ptr<AudioStream>> PulseAudioBackend::open_input(std::string const& choice)
{
    auto server = TRY(connection());
    auto const devices = TRY(server->devices());
    auto const inputs = device_list(devices.sources, devices.default_source);
    auto const* chosen = inputs.find(choice);
    if (chosen == nullptr)
        return std::unexpected(AppError::audio_unavailable("chosen device not listed"));
    auto const& source = *std::ranges::find(devices.sources, chosen->id, &SourceInfo::name);
    return server->open_record(source.name, source.format, source.name);
}

Result<std::unique_ptr<AudioStream>> PulseAudioBackend::open_system_audio()
{
    auto server = TRY(connection());
    auto const output = TRY(server->default_sink_monitor());
    return server->open_record(output.monitor_source, output.format, output.sink, output.sink);
}

}
