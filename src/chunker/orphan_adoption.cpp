#include "chunker/orphan_adoption.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "audio/playback.h"
#include "chunker/chunk_files.h"
#include "chunker/chunk_writer.h"
#include "chunker/log_target.h"
#include "crypto/sha256.h"
#include "db/sessions.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

constexpr std::array kChannels { audio::CaptureChannel::Microphone, audio::CaptureChannel::System };

bool opens_with_key(crypto::AudioKey const& key, std::filesystem::path const& path, platform::FileSystem& file_system)
{
    auto const sealed = file_system.read_file(path);
    return sealed && crypto::open_sealed(key, *sealed).has_value();
}

// Whether a temporary file that does not open may be taken for one cut short: true when the key
// opens another chunk of the session, or the session has no other chunk to tell. When every
// other chunk refuses the key, the key is the likelier fault and the file may be whole under the
// key it was sealed with.
bool key_fits_session(std::filesystem::path const& data_dir, crypto::AudioKey const& key, Uuid const& session_id,
    platform::FileSystem& file_system)
{
    bool any_file = false;
    for (auto const channel : kChannels) {
        for (auto const& file : list_chunk_files(data_dir, session_id, channel)) {
            if (opens_with_key(key, file.path, file_system))
                return true;
            any_file = true;
        }
    }
    return !any_file;
}

// A temporary chunk file is one the writer was sealing when the process ended. The writer seals
// a chunk whole before it writes it, so a file that opens with the key lacked only its rename and
// gets its final name, to be adopted with the others; one that does not open was cut short and
// holds no audio, so it goes.
void settle_temporary_chunks(std::filesystem::path const& data_dir, crypto::AudioKey const& key, Uuid const& session_id,
    platform::FileSystem& file_system)
{
    auto const session = session_id.to_string();
    std::optional<bool> key_fits;
    for (auto const channel : kChannels) {
        auto const channel_text = audio::channel_name(channel);
        for (auto const& temporary : list_temporary_chunk_files(data_dir, session_id, channel)) {
            auto const final_path = temporary.path.parent_path() / temporary.path.stem();
            std::error_code error;
            // A stored chunk of that name is the one its row and its upload refer to.
            if (std::filesystem::exists(final_path, error) || error)
                continue;
            if (opens_with_key(key, temporary.path, file_system)) {
                if (auto const renamed = file_system.rename(temporary.path, final_path)) {
                    log::warn(kLogTarget, "temporary_chunk_rename_failed session={} channel={} sequence={} error={}", session,
                        channel_text, temporary.sequence, renamed.message());
                    continue;
                }
                (void)file_system.sync_directory(final_path.parent_path());
                log::info(kLogTarget, "temporary_chunk_completed session={} channel={} sequence={}", session, channel_text,
                    temporary.sequence);
                continue;
            }
            if (!key_fits)
                key_fits = key_fits_session(data_dir, key, session_id, file_system);
            if (!*key_fits) {
                log::warn(kLogTarget, "temporary_chunk_kept_key_in_doubt session={} channel={} sequence={}", session, channel_text,
                    temporary.sequence);
                continue;
            }
            auto const removed = file_system.remove_file(temporary.path);
            log::warn(kLogTarget, "temporary_chunk_incomplete_removed session={} channel={} sequence={} removed={}", session,
                channel_text, temporary.sequence, !removed);
        }
    }
}

// The chunk's own length in samples: a recording's last chunk is shorter than the others. A
// plaintext that does not decode counts as a full chunk.
std::uint64_t chunk_sample_count(std::span<std::uint8_t const> plaintext)
{
    std::vector<float> samples;
    if (!audio::decode_chunk(plaintext, samples) || samples.empty())
        return kChunkSamples;
    return std::min<std::uint64_t>(samples.size(), kChunkSamples);
}

}

Result<std::uint32_t> adopt_orphan_chunks(std::filesystem::path const& data_dir, crypto::AudioKey const& key,
    db::SharedDatabase& database, Uuid const& session_id, platform::FileSystem& file_system)
{
    settle_temporary_chunks(data_dir, key, session_id, file_system);
    auto const session = session_id.to_string();
    std::uint32_t adopted = 0;
    // Read once for both channels: a five-hour recording has thousands of rows.
    auto const rows = TRY(db::load_session_chunks(database, session_id));
    for (auto const channel : kChannels) {
        auto const channel_text = audio::channel_name(channel);
        std::set<std::uint32_t> known;
        for (auto const& row : rows) {
            if (row.channel == channel_text)
                known.insert(row.sequence);
        }
        for (auto const& file : list_chunk_files(data_dir, session_id, channel)) {
            if (known.contains(file.sequence))
                continue;
            auto sealed = file_system.read_file(file.path);
            if (!sealed)
                continue;
            auto plaintext = crypto::open_sealed(key, *sealed);
            if (!plaintext) {
                log::warn(kLogTarget, "orphan_chunk_undecryptable session={} channel={} sequence={}", session, channel_text,
                    file.sequence);
                continue;
            }
            auto const samples = chunk_sample_count(*plaintext);
            db::ChunkRecord const record {
                .id = Uuid::random(),
                .session_id = session_id,
                .channel = std::string(channel_text),
                .sequence = file.sequence,
                .path = file.path.string(),
                .start_monotonic_ns = static_cast<std::int64_t>(file.sequence) * 8'000'000'000,
                .sample_count = static_cast<std::int64_t>(samples),
                .duration_ms = static_cast<std::uint32_t>(samples * 1000 / audio::kSampleRate),
                .sha256 = crypto::sha256_hex(*plaintext),
                .size_bytes = static_cast<std::int64_t>(plaintext->size()),
            };
            TRY(db::register_chunk_on_shared(database, record));
            log::info(kLogTarget, "orphan_chunk_adopted session={} channel={} sequence={} samples={}", session, channel_text,
                file.sequence, samples);
            ++adopted;
        }
    }
    return adopted;
}

}
