#include "chunker/orphan_adoption.h"

#include <algorithm>
#include <set>

#include "chunker/chunk_files.h"
#include "chunker/chunk_writer.h"
#include "crypto/sha256.h"
#include "db/sessions.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::chunker";

}

Result<std::uint32_t> adopt_orphan_chunks(std::filesystem::path const& data_dir, crypto::AudioKey const& key,
    db::SharedDatabase& database, Uuid const& session_id, platform::FileSystem& file_system)
{
    auto const session = session_id.to_string();
    std::uint32_t adopted = 0;
    for (auto const channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System }) {
        auto const channel_text = audio::channel_name(channel);
        std::set<std::uint32_t> known;
        for (auto const& row : TRY(db::load_session_chunks(database, session_id))) {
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
            // The file's own length is not recorded anywhere, so an adopted chunk counts as a
            // full one.
            db::ChunkRecord const record {
                .id = Uuid::random(),
                .session_id = session_id,
                .channel = std::string(channel_text),
                .sequence = file.sequence,
                .path = file.path.string(),
                .start_monotonic_ns = static_cast<std::int64_t>(file.sequence) * 8'000'000'000,
                .sample_count = static_cast<std::int64_t>(kChunkSamples),
                .duration_ms = 8000,
                .sha256 = crypto::sha256_hex(*plaintext),
                .size_bytes = static_cast<std::int64_t>(plaintext->size()),
            };
            TRY(db::register_chunk_on_shared(database, record));
            log::info(kLogTarget, "orphan_chunk_adopted session={} channel={} sequence={}", session, channel_text, file.sequence);
            ++adopted;
        }
    }
    return adopted;
}

}
