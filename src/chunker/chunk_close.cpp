/*
 * Turns a writer's open chunk into an encrypted file on disk and a registered record, and moves
 * the writer on to the next chunk. The encoder is finished first, then its bytes are persisted
 * with retries, then the writer advances, and registration comes last. A failure in finishing or
 * persisting becomes a recorded gap and an error, while a failed registration leaves the record
 * pending in the writer and the close still succeeds. Both outcomes advance the sequence, so a
 * failed chunk's number is not used again.
 */
#include "chunker/chunk_close.h"

#include <array>

#include "chunker/chunk_files.h"
#include "chunker/log_target.h"
#include "crypto/sha256.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

// A sync slower than this is logged as a warning; the attempt carries on.
constexpr std::chrono::milliseconds kSlowFsync { 200 };
// Waits before the first, second and third retry of persisting a chunk.
constexpr std::array<std::chrono::milliseconds, 3> kPersistRetryDelays { std::chrono::milliseconds(100),
    std::chrono::milliseconds(400), std::chrono::milliseconds(1600) };

// Session, channel and sequence name the chunk in every trace of its close.
struct ChunkName {
    std::string session;
    std::string_view channel;
    std::uint32_t sequence;
};

std::int64_t milliseconds_since(platform::Clock const& clock, platform::Clock::Instant start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
}

// A storage failure of an I/O step, logged where it happens.
std::unexpected<AppError> io_failure(std::error_code error) { return fail(storage_error_from_io(error)); }

// Keeps references to the context and the name, so both must outlive it. An attempt writes under
// the temporary path and renames to the final one at the end, so an unfinished write never stands
// under the chunk's real name.
class ChunkPersister {
public:
    ChunkPersister(ChunkContext const& context, ChunkName const& name, std::filesystem::path final_path)
        : m_context(context)
        , m_name(name)
        , m_final_path(std::move(final_path))
        , m_temporary_path(temporary_chunk_path(m_final_path))
    {
    }

    // Up to four attempts; a full disk is not retried, nor a discarded recording. Whatever fails last, no temporary file
    // is left behind: an earlier attempt's may still be there when a later one finds the disk full.
    Result<std::string> persist(std::span<std::uint8_t const> plaintext)
    {
        // Attempts 0 to 3 are separated by waits of 100, 400 and 1600 ms, so a chunk that keeps
        // failing holds its caller for at least 2.1 seconds. A discard that arrives during a wait
        // is seen here before the next attempt.
        for (std::size_t attempt = 0;; ++attempt) {
            // The discard has removed the session's folder: writing the chunk again would bring
            // the thrown-away audio back.
            if (m_context.discarded && m_context.discarded->load()) {
                (void)m_context.file_system.remove_file(m_temporary_path);
                return fail(AppError::not_recording());
            }
            auto checksum = attempt_once(plaintext);
            if (checksum)
                return checksum;
            AppError const& error = checksum.error();
            // The attempt count is compared before the delay is looked up: attempt 3 returns here,
            // and the index below stays within the three delays.
            if (error.kind() == ErrorKind::DiskFull || attempt == kPersistRetryDelays.size()) {
                (void)m_context.file_system.remove_file(m_temporary_path);
                return checksum;
            }
            log::warn(kLogTarget, "chunk_persist_retry session={} channel={} sequence={} attempt={} code={} detail={}",
                m_name.session, m_name.channel, m_name.sequence, attempt + 1, error_code(error), error_detail(error));
            m_context.sleep(kPersistRetryDelays[attempt]);
        }
    }

private:
    // Each attempt starts over from the plaintext, sealing it again and rewriting the temporary
    // file, so nothing from a failed attempt is carried on. Free space is checked first, before
    // any work is spent on a chunk that the disk may not hold.
    Result<std::string> attempt_once(std::span<std::uint8_t const> plaintext)
    {
        auto const& clock = m_context.clock;
        std::uint64_t const free = free_disk_bytes(m_context.data_dir, m_context.file_system);
        if (free < kChunkMinimumFreeBytes)
            return fail(AppError::disk_full(free));

        auto stage_start = clock.now();
        // The checksum covers the plaintext and not the sealed bytes, so comparing a stored file
        // against it needs decryption first.
        std::string checksum = crypto::sha256_hex(plaintext);
        trace_stage("checksum", stage_start, fmt::format("plaintext_bytes={}", plaintext.size()));

        stage_start = clock.now();
        auto sealed = crypto::seal(m_context.key, plaintext);
        if (!sealed) {
            log::error(kLogTarget, "chunk_stage_failed session={} channel={} sequence={} stage=encrypt code={} detail={}",
                m_name.session, m_name.channel, m_name.sequence, error_code(sealed.error()), error_detail(sealed.error()));
            return fail(std::move(sealed).error());
        }
        trace_stage("encrypt", stage_start, fmt::format("plaintext_bytes={} sealed_bytes={}", plaintext.size(), sealed->size()));

        stage_start = clock.now();
        auto const folder = m_final_path.parent_path();
        if (auto error = m_context.file_system.create_directories(folder))
            return io_failure(error);
        auto file = m_context.file_system.create_file(m_temporary_path);
        if (!file)
            return io_failure(file.error());
        if (auto error = (*file)->write_all(*sealed))
            return io_failure(error);
        trace_stage("file_write", stage_start, fmt::format("sealed_bytes={}", sealed->size()));

        // The bytes go straight to the kernel, so there is no buffer of our own to flush first.
        stage_start = clock.now();
        // The contents must reach the disk before the rename. In the other order, a power loss
        // could leave the final name on a file with missing data.
        if (auto error = (*file)->sync())
            return io_failure(error);
        auto const fsync_time = clock.now() - stage_start;
        trace_stage("fsync", stage_start, {});
        if (fsync_time > kSlowFsync)
            log::warn(kLogTarget, "chunk_fsync_slow channel={} sequence={} flush_ms={}", m_name.channel, m_name.sequence,
                std::chrono::duration_cast<std::chrono::milliseconds>(fsync_time).count());
        // A close error fails the attempt like a write error, so the rename is reached only after
        // write, sync and close have all succeeded.
        if (auto error = (*file)->close())
            return io_failure(error);

        stage_start = clock.now();
        if (auto error = m_context.file_system.rename(m_temporary_path, m_final_path))
            return io_failure(error);
        // Without this a power loss can take the renamed file away while its row survives.
        if (auto error = m_context.file_system.sync_directory(folder))
            return io_failure(error);
        log::info(kLogTarget, "chunk_file_committed session={} channel={} sequence={} stage=rename elapsed_ms={} path={}",
            m_name.session, m_name.channel, m_name.sequence, milliseconds_since(clock, stage_start), m_final_path.string());
        return checksum;
    }

    void trace_stage(std::string_view stage, platform::Clock::Instant start, std::string const& fields) const
    {
        log::info(kLogTarget, "chunk_stage session={} channel={} sequence={} stage={} elapsed_ms={}{}{}", m_name.session,
            m_name.channel, m_name.sequence, stage, milliseconds_since(m_context.clock, start), fields.empty() ? "" : " ",
            fields);
    }

    ChunkContext const& m_context;
    ChunkName const& m_name;
    // Declared before the temporary path, which the constructor derives from it. Members are
    // initialized in declaration order, so swapping the two would derive the path from an
    // uninitialized one.
    std::filesystem::path const m_final_path;
    std::filesystem::path const m_temporary_path;
};

// Moves the writer on to a fresh encoder for its new sequence; a failure leaves it without one,
// and the next write tries again.
void reopen_encoder(ChunkWriter& writer)
{
    // The writer's sequence and chunk start must already be those of the new chunk, as both
    // callers arrange.
    if (auto reopened = advance_chunk_writer(writer, writer.sequence); !reopened) {
        log::error(kLogTarget, "encoder_reopen_failed session={} channel={} sequence={} code={} detail={}",
            writer.session_id.to_string(), audio::channel_name(writer.channel), writer.sequence,
            error_code(reopened.error()), error_detail(reopened.error()));
    }
}

}

// Without an open encoder this returns an error and changes nothing. After any other error the gap
// is recorded and the writer already stands at the next sequence, so the caller must not count the
// loss again.
Result<ClosedChunk> close_chunk(ChunkWriter& writer, ChunkContext const& context)
{
    if (!writer.encoder)
        return fail(AppError::encoder("no open chunk"));
    // The encoder leaves the writer before anything can fail. If reopening fails later, the slot
    // stays empty and another close reports no open chunk instead of finishing the same encoder
    // twice.
    auto encoder = std::move(*writer.encoder);
    writer.encoder.reset();

    auto const started = context.clock.now();
    // The name, start and length are copied now because both outcomes below overwrite the writer's
    // sequence and chunk start, while the logs and the record still need the old values.
    ChunkName const name { writer.session_id.to_string(), audio::channel_name(writer.channel), writer.sequence };
    std::uint64_t const start_sample = writer.chunk_start;
    std::uint64_t const sample_count = encoder.samples_pushed();
    auto const chunk_failed = [&](std::string_view stage, AppError error) -> std::unexpected<AppError> {
        log::error(kLogTarget, "chunk_close_failed session={} channel={} sequence={} stage={} code={} detail={} elapsed_ms={}",
            name.session, name.channel, name.sequence, stage, error_code(error), error_detail(error),
            milliseconds_since(context.clock, started));
        // Runs after the log line and moves the writer on, so a failed close also ends with an
        // attempt to open a new encoder.
        record_chunk_gap(writer, name.sequence, start_sample, sample_count);
        return std::unexpected(std::move(error));
    };

    auto plaintext = std::move(encoder).finish();
    if (!plaintext)
        return chunk_failed("encoder_finish", std::move(plaintext).error());
    log::info(kLogTarget, "chunk_stage session={} channel={} sequence={} stage=encoder_finish elapsed_ms={} plaintext_bytes={}",
        name.session, name.channel, name.sequence, milliseconds_since(context.clock, started), plaintext->size());

    auto const final_path = chunk_path(context.data_dir, writer.session_id, writer.channel, name.sequence);
    auto checksum = ChunkPersister(context, name, final_path).persist(*plaintext);
    if (!checksum)
        return chunk_failed("persist_file", std::move(checksum).error());

    // The file is durable from here on: the chunk counts as written whatever registration does.
    if (context.durable_chunks)
        context.durable_chunks->add(1);
    // Ends the run of consecutive losses; the total of dropped chunks stays as it is.
    writer.consecutive_dropped = 0;
    // The writer advances before registration, so a failing registration cannot hold up the audio
    // that follows. Sequence and start are set before the encoder is reopened.
    writer.sequence = name.sequence + 1;
    writer.chunk_start = writer.total_written;
    reopen_encoder(writer);
    log::info(kLogTarget, "writer_advanced session={} channel={} old_sequence={} new_sequence={} chunk_start_samples={} total_samples={}",
        name.session, name.channel, name.sequence, writer.sequence, writer.chunk_start, writer.total_written);

    // At 16 kHz a sample lasts 62,500 ns and a millisecond holds 16 samples. A start at sample
    // 480,000 becomes 30,000,000,000 ns, or 30 s, and a length of 480,007 samples becomes 30,000
    // ms, as the division drops the remainder.
    db::ChunkRecord record {
        .id = Uuid::random(),
        .session_id = writer.session_id,
        .channel = std::string(name.channel),
        .sequence = name.sequence,
        .path = final_path.string(),
        .start_monotonic_ns = static_cast<std::int64_t>(start_sample * 62'500),
        .sample_count = static_cast<std::int64_t>(sample_count),
        .duration_ms = static_cast<std::uint32_t>(sample_count / 16),
        .sha256 = std::move(*checksum),
        .size_bytes = static_cast<std::int64_t>(plaintext->size()),
    };
    // During a pause the register call is not tried at all. The file is already durable, so its
    // record waits in the writer's pending list.
    if (registrations_paused(context)) {
        log::info(kLogTarget, "chunk_registration_deferred session={} channel={} sequence={}", name.session, name.channel, name.sequence);
        writer.pending_registrations.push_back(std::move(record));
    } else if (auto registered = register_chunk_stage(context, record); !registered) {
        log::warn(kLogTarget, "chunk_registration_failed session={} channel={} sequence={} stage=register_chunk code={} detail={}",
            name.session, name.channel, name.sequence, error_code(registered.error()), error_detail(registered.error()));
        // Registration took the record by const reference, so it is still whole after the failure
        // and can be moved into the pending list.
        writer.pending_registrations.push_back(std::move(record));
    } else {
        log::info(kLogTarget, "chunk_registered session={} channel={} sequence={}", name.session, name.channel, name.sequence);
    }
    // Carries the sequence of the chunk just closed, not the writer's, which has already moved on.
    return ClosedChunk { name.sequence, sample_count, final_path };
}

// Tries one registration and updates the shared pause: a failure sets its end, a success clears
// it. The pause object is used without a null check, so the context must provide one.
Result<void> register_chunk_stage(ChunkContext const& context, db::ChunkRecord const& record)
{
    auto const started = context.clock.now();
    auto& pause = context.registration_pause->until;
    if (auto registered = context.register_chunk(record); !registered) {
        // Counted from the moment of failure, so time spent in a slow register call does not
        // shorten the pause.
        pause = context.clock.now() + kRegistrationPause;
        return registered;
    }
    pause.reset();
    log::info(kLogTarget, "chunk_stage session={} channel={} sequence={} stage=register_chunk elapsed_ms={}",
        record.session_id.to_string(), record.channel, record.sequence, milliseconds_since(context.clock, started));
    return {};
}

// Accounts for a lost chunk without closing the hole it leaves. The next chunk starts at the total
// written so far: if chunk 4 began at sample 480,000 and is lost when the total is 960,000, chunk
// 5 starts at 960,000 and later audio keeps its place in time.
void record_chunk_gap(ChunkWriter& writer, std::uint32_t failed_sequence, std::uint64_t start_sample, std::uint64_t sample_count)
{
    ++writer.dropped_chunks;
    // Grows with each loss in a row and returns to zero when a chunk is persisted, unlike the
    // running total above.
    ++writer.consecutive_dropped;
    log::error(kLogTarget, "chunk_dropped_gap session={} channel={} sequence={} start_sample={} sample_count={} dropped_chunks={}",
        writer.session_id.to_string(), audio::channel_name(writer.channel), failed_sequence, start_sample, sample_count,
        writer.dropped_chunks);
    writer.sequence = failed_sequence + 1;
    writer.chunk_start = writer.total_written;
    reopen_encoder(writer);
}

}
