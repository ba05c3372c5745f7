/*
 * Feeds captured samples to an encoder and cuts them into chunks of kChunkSamples. write_samples
 * first retries rows that could not be registered, then writes samples left from an earlier
 * failure, then the new ones, so the audio stays in order. Full chunks go through close_chunk,
 * which also moves the writer to its next sequence. All progress is kept in the ChunkWriter, which
 * these functions change in place.
 */
#include "chunker/chunk_writer.h"

#include <algorithm>

#include "chunker/chunk_close.h"
#include "chunker/log_target.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

// Writes samples into the open chunk, closing it whenever it is full; returns how many were
// written. Stops at the first failure, which it records in the outcome.
std::size_t write_into_chunks(ChunkWriter& writer, std::span<float const> samples, ChunkContext const& context,
    WriteOutcome& outcome)
{
    std::size_t written = 0;
    while (written < samples.size()) {
        // Capping the count at a full chunk keeps the unsigned subtraction from wrapping; an
        // overfull chunk gives no room and goes straight to being closed.
        std::uint64_t const room = kChunkSamples - std::min(writer.open_chunk_samples(), kChunkSamples);
        if (room > 0) {
            // A failed advance_chunk_writer leaves no encoder behind, so a later write tries again
            // here under the same sequence.
            if (!writer.encoder) {
                if (auto reopened = advance_chunk_writer(writer, writer.sequence); !reopened) {
                    outcome.error = std::move(reopened).error();
                    return written;
                }
            }
            // With room for 100 samples and 250 left, 100 are pushed, the chunk is closed, and the
            // other 150 go to the next one.
            auto const taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size() - written));
            auto pushed = writer.encoder->push(samples.subspan(written, taken));
            // Samples handed to the encoder belong to its chunk, even when encoding failed.
            writer.total_written += taken;
            written += taken;
            if (!pushed) {
                // The count returned includes the samples just pushed, so the caller does not keep
                // them and encode them a second time.
                outcome.error = std::move(pushed).error();
                return written;
            }
        }
        // This stands outside the room test so that a chunk found already full is closed as well.
        // A failed close does not set outcome.error, so the loop goes on with the remaining
        // samples.
        if (writer.open_chunk_samples() >= kChunkSamples) {
            // A failed close has already been logged and booked as a gap, with the next chunk begun.
            if (auto closed = close_chunk(writer, context))
                outcome.closed.push_back(std::move(*closed));
        }
    }
    return written;
}

// Keeps what a failed write could not take, up to one chunk's worth: a writer that cannot open
// a chunk for longer than that is losing audio anyway, and must not hold it without limit.
void keep_unwritten(ChunkWriter& writer, std::span<float const> rest)
{
    // The limit covers everything already waiting, not just this call, and the front of the new
    // samples is kept: when space runs out, the latest audio is what gets dropped.
    std::size_t const room = static_cast<std::size_t>(kChunkSamples) - std::min(writer.unwritten.size(), static_cast<std::size_t>(kChunkSamples));
    std::size_t const kept = std::min(room, rest.size());
    writer.unwritten.insert(writer.unwritten.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(kept));
    if (kept < rest.size())
        log::warn(kLogTarget, "chunk_samples_dropped session={} channel={} samples={}", writer.session_id.to_string(),
            audio::channel_name(writer.channel), rest.size() - kept);
}

}

Result<ChunkWriter> open_chunk_writer(Uuid const& session_id, audio::CaptureChannel channel, std::uint32_t sequence)
{
    ChunkWriter writer { .session_id = session_id, .channel = channel };
    TRY(advance_chunk_writer(writer, sequence));
    return writer;
}

Result<void> advance_chunk_writer(ChunkWriter& writer, std::uint32_t sequence)
{
    // The order matters when opening fails: the writer then has no encoder but already carries the
    // new sequence, which is the state write_into_chunks knows how to resume from.
    writer.encoder.reset();
    writer.sequence = sequence;
    writer.encoder = TRY(writer.open_encoder(audio::stream_serial(writer.session_id, writer.channel, sequence)));
    return {};
}

WriteOutcome write_samples(ChunkWriter& writer, std::span<float const> samples, ChunkContext const& context)
{
    retry_pending_registrations(writer, context);
    WriteOutcome outcome;
    // Moved out so that the buffer is empty when keep_unwritten refills it; otherwise the backlog
    // would be stored twice after a failure.
    auto const backlog = std::exchange(writer.unwritten, {});
    std::size_t const backlog_written = write_into_chunks(writer, backlog, context, outcome);
    if (outcome.error) {
        // The older samples go back first. The new ones have not been tried at all, and writing
        // them now would put them ahead of the backlog.
        keep_unwritten(writer, std::span(backlog).subspan(backlog_written));
        keep_unwritten(writer, samples);
        return outcome;
    }
    std::size_t const written = write_into_chunks(writer, samples, context, outcome);
    if (outcome.error)
        keep_unwritten(writer, samples.subspan(written));
    return outcome;
}

Result<std::optional<ClosedChunk>> force_chunk_boundary(ChunkWriter& writer, ChunkContext const& context)
{
    retry_pending_registrations(writer, context);
    // With nothing in the open chunk there is nothing to close, and its sequence stays in use for
    // the samples to come.
    if (writer.open_chunk_samples() == 0)
        return std::nullopt;
    // Unlike in write_samples, a failed close is returned to the caller here.
    return TRY(close_chunk(writer, context));
}

bool registrations_paused(ChunkContext const& context)
{
    auto const& until = context.registration_pause->until;
    // No time set means no pause, and the pause is over once the clock reaches the set time.
    return until && context.clock.now() < *until;
}

void retry_pending_registrations(ChunkWriter& writer, ChunkContext const& context)
{
    if (writer.pending_registrations.empty() || registrations_paused(context))
        return;
    // Moved out because the loop puts records back on the same list, in their old order.
    auto records = std::exchange(writer.pending_registrations, {});
    for (auto& record : records) {
        auto const session = record.session_id.to_string();
        // Asked again for each record, since a failed registration starts a pause. With three
        // records waiting, if the second fails, the first is done and the third is put back
        // untried.
        if (registrations_paused(context)) {
            writer.pending_registrations.push_back(std::move(record));
        } else if (auto registered = register_chunk_stage(context, record); registered) {
            log::info(kLogTarget, "chunk_registration_retry_ok session={} channel={} sequence={}", session, record.channel,
                record.sequence);
        } else {
            log::warn(kLogTarget, "chunk_registration_retry session={} channel={} sequence={} code={} detail={}", session,
                record.channel, record.sequence, error_code(registered.error()), error_detail(registered.error()));
            writer.pending_registrations.push_back(std::move(record));
        }
    }
}

}
