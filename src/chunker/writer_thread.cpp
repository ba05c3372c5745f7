#include "chunker/writer_thread.h"

#include <algorithm>

#include <pthread.h>

#include "chunker/chunk_close.h"
#include "chunker/chunk_writer.h"
#include "chunker/log_target.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

// The writer takes the audio sent meanwhile this often, and retries pending registrations when
// none came. A quarter second of audio is a few blocks per channel; a stop request wakes it at
// once.
constexpr std::chrono::milliseconds kWake { 250 };

enum class Reporting { Logged, Quiet };

bool is_discarded(ChunkWriterSetup const& setup)
{
    return setup.discarded && setup.discarded->load();
}

class ChannelWriters {
public:
    ChannelWriters(ChunkWriter microphone, ChunkWriter system, ChunkContext context, ChunkWriterSetup const& setup)
        : m_writers { std::move(microphone), std::move(system) }
        , m_context(std::move(context))
        , m_setup(setup)
    {
    }

    void handle(audio::AudioBlock const& block, Reporting reporting)
    {
        ChunkWriter& writer = of(block.channel);
        auto const channel = audio::channel_name(block.channel);
        if (block.boundary) {
            auto closed = force_chunk_boundary(writer, m_context);
            if (!closed && reporting == Reporting::Logged)
                log::error(kLogTarget, "chunk_boundary_failed code={} detail={} channel={}", error_code(closed.error()),
                    error_detail(closed.error()), channel);
        }
        if (!block.boundary || !block.samples.empty()) {
            auto outcome = write_samples(writer, block.samples, m_context);
            if (outcome.error && reporting == Reporting::Logged)
                log::error(kLogTarget, "chunk_write_failed code={} detail={} channel={}", error_code(*outcome.error),
                    error_detail(*outcome.error), channel);
        }
    }

    // The failing flag goes out before the sample count, so a reader that sees the samples of
    // a block also sees what writing them did.
    void publish_progress(audio::CaptureChannel channel)
    {
        publish_failing();
        m_setup.progress->samples_written[static_cast<std::size_t>(channel)] = of(channel).total_written;
    }

    // Chunks are failing while a channel loses them, and while chunks on disk wait for the
    // database that should record them (held by another process, or refusing them): until
    // registered, they are neither uploaded nor counted as part of the recording.
    void publish_failing()
    {
        m_setup.progress->chunks_failing = std::ranges::any_of(m_writers, [](ChunkWriter const& writer) {
            return writer.consecutive_dropped >= 2 || !writer.pending_registrations.empty();
        });
    }

    void retry_registrations()
    {
        for (auto& writer : m_writers)
            retry_pending_registrations(writer, m_context);
        publish_failing();
    }

    // Closes both channels' last chunks, then keeps trying the registrations the database
    // refused until the deadline; what is still unregistered then stays on disk, for the stop's
    // reconcile or the recovery of a session that the stop stopped waiting for.
    void finish(platform::Clock::Instant deadline)
    {
        for (auto& writer : m_writers)
            finish_channel(writer);
        auto const& clock = *m_setup.clock;
        while (has_pending() && clock.now() < deadline && !is_discarded(m_setup)) {
            m_setup.sleep(std::chrono::milliseconds(50));
            retry_registrations();
        }
        for (auto& writer : m_writers)
            report_unresolved(writer);
    }

private:
    ChunkWriter& of(audio::CaptureChannel channel) { return m_writers[static_cast<std::size_t>(channel)]; }

    void finish_channel(ChunkWriter& writer)
    {
        auto const session = m_setup.session_id.to_string();
        if (writer.dropped_chunks != 0)
            log::error(kLogTarget, "chunk_writer_gaps_in_session session={} dropped_chunks={}", session, writer.dropped_chunks);
        if (!writer.unwritten.empty())
            (void)write_samples(writer, {}, m_context);
        retry_pending_registrations(writer, m_context);
        if (writer.open_chunk_samples() > 0) {
            auto closed = close_chunk(writer, m_context);
            if (!closed) {
                log::error(kLogTarget, "final_chunk_failed code={} detail={}", error_code(closed.error()), error_detail(closed.error()));
                return;
            }
        }
        writer.encoder.reset();
        retry_pending_registrations(writer, m_context);
    }

    bool has_pending() const
    {
        return std::ranges::any_of(m_writers, [](ChunkWriter const& writer) { return !writer.pending_registrations.empty(); });
    }

    void report_unresolved(ChunkWriter const& writer) const
    {
        if (auto const pending = writer.pending_registrations.size(); pending > 0) {
            // The files stay on disk; the stop's reconcile adopts them.
            auto const session = m_setup.session_id.to_string();
            log::error(kLogTarget, "chunk_writer_finish_unresolved_pending session={} channel={} count={}", session,
                audio::channel_name(writer.channel), pending);
            log::error(kLogTarget, "chunk_writer_unresolved_at_finish session={} count={}", session, pending);
        }
    }

    std::array<ChunkWriter, 2> m_writers;
    ChunkContext m_context;
    ChunkWriterSetup const& m_setup;
};

RegisterChunk register_function(ChunkWriterSetup const& setup)
{
    if (setup.dedicated_connection) {
        return [connection = setup.dedicated_connection.get()](db::ChunkRecord const& record) {
            return db::register_chunk_on_dedicated(*connection, record);
        };
    }
    return [database = setup.shared_database](db::ChunkRecord const& record) {
        return db::register_chunk_on_shared(*database, record);
    };
}

Result<ChunkWriter> open_channel_writer(ChunkWriterSetup const& setup, audio::CaptureChannel channel, std::uint32_t sequence)
{
    auto writer = open_chunk_writer(setup.session_id, channel, sequence);
    if (!writer)
        log::error(kLogTarget, "writer_init_failed code={} detail={}", error_code(writer.error()), error_detail(writer.error()));
    return writer;
}

void run_writer(ChunkWriterSetup const& setup, ChunkWriter microphone, ChunkWriter system, std::stop_token const& stop)
{
    ChannelWriters writers(std::move(microphone), std::move(system),
        ChunkContext {
            .data_dir = setup.data_dir,
            .key = setup.key,
            .register_chunk = register_function(setup),
            .file_system = setup.file_system,
            .clock = *setup.clock,
            .sleep = setup.sleep,
            .discarded = setup.discarded,
            .durable_chunks = setup.closed_chunks,
        },
        setup);

    while (!stop.stop_requested() && !is_discarded(setup)) {
        auto const blocks = setup.queue->collect_for(kWake, stop);
        for (auto const& block : blocks) {
            if (is_discarded(setup))
                return;
            writers.handle(block, Reporting::Logged);
            writers.publish_progress(block.channel);
        }
        if (blocks.empty())
            writers.retry_registrations();
    }
    // A discarded recording's audio is thrown away, whatever is still queued or open.
    if (is_discarded(setup))
        return;
    auto const finish_deadline = setup.clock->now() + setup.finish_registration_budget;
    while (auto block = setup.queue->try_receive()) {
        if (is_discarded(setup))
            return;
        writers.handle(*block, Reporting::Quiet);
    }
    writers.finish(finish_deadline);
    log::info(kLogTarget, "chunk_writer_finished session={}", setup.session_id.to_string());
}

}

Result<std::jthread> start_chunk_writer(ChunkWriterSetup setup)
{
    // Both encoders open before the thread starts, so a writer that cannot write fails the start.
    auto microphone = TRY(open_channel_writer(setup, audio::CaptureChannel::Microphone, setup.first_microphone_sequence));
    auto system = TRY(open_channel_writer(setup, audio::CaptureChannel::System, setup.first_system_sequence));
    return std::jthread([setup = std::move(setup), microphone = std::move(microphone), system = std::move(system)](
                            std::stop_token stop) mutable {
        // Linux keeps 15 characters of a thread's name: "mervalo-chunk-writer" is cut to fit.
        pthread_setname_np(pthread_self(), "mervalo-chunk-w");
        run_writer(setup, std::move(microphone), std::move(system), stop);
        // The dedicated connection closes before the recorder learns that the writer has ended.
        setup.dedicated_connection.reset();
        setup.progress->writer_alive = false;
    });
}

}
