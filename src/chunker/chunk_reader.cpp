/*
 * Finds, decrypts and checks the file behind a chunk's database row. resolve_chunk_file rebuilds
 * the path from the row, and open_chunk reads that file whole, opens it with the key and compares
 * the hash of the plaintext with the row's. Each step that fails maps to its own ChunkFault.
 * Reading by id and verifying are both thin layers over open_chunk, so they apply the same checks.
 */
#include "chunker/chunk_reader.h"

#include "chunker/chunk_files.h"
#include "chunker/chunk_stream.h"
#include "crypto/sha256.h"
#include "log/log.h"
#include "util/enum_text.h"

namespace mervalo::chunker {

namespace {

// A channel text names a folder of the session only when it is one plain name.
bool is_plain_name(std::string_view name)
{
    // A zero byte would end the path early once it is handed to the system as a C string, so the
    // folder opened would not be the one named.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

bool names_this_chunk(std::string_view file_name, db::ChunkRecord const& chunk)
{
    // The imported name has no ".opus" ending for the parser to accept, so it is matched whole,
    // and only for sequence 0 of the microphone channel.
    if (file_name == kImportedChunkName)
        return chunk.sequence == 0 && chunk.channel == audio::channel_name(audio::CaptureChannel::Microphone);
    // An empty optional never equals a number, so a name that does not parse is refused too. For
    // sequence 42, "+42.opus" matches and "000043.opus" does not.
    return parse_chunk_sequence(file_name) == chunk.sequence;
}

ChunkOpenFailure failure(ChunkFault fault, AppError error)
{
    return { fault, log_app_error(std::move(error)) };
}

}

std::string_view fault_name(ChunkFault fault)
{
    static constexpr EnumText<ChunkFault> kNames[] = {
        { ChunkFault::Missing, "missing" },
        { ChunkFault::Unreadable, "unreadable" },
        { ChunkFault::DoesNotOpen, "does_not_open" },
        { ChunkFault::NotItsRow, "not_its_row" },
    };
    return enum_text(kNames, fault);
}

std::optional<std::filesystem::path> resolve_chunk_file(std::filesystem::path const& data_dir, db::ChunkRecord const& chunk)
{
    // A stored path that ends in a slash has an empty file name, which fails the checks below and
    // gives none.
    auto const file_name = std::filesystem::path(chunk.path).filename().string();
    if (!is_plain_name(chunk.channel) || !names_this_chunk(file_name, chunk))
        return std::nullopt;
    return session_dir(data_dir, chunk.session_id) / chunk.channel / file_name;
}

std::expected<std::vector<std::uint8_t>, ChunkOpenFailure> open_chunk(std::filesystem::path const& data_dir,
    crypto::AudioKey const& key, db::ChunkRecord const& chunk, platform::FileSystem& file_system)
{
    auto const path = resolve_chunk_file(data_dir, chunk);
    if (!path) {
        // The caller gets the same Missing as for an absent file; this warning is what tells the
        // two apart.
        log::warn("mervalo_lib::chunker", "chunk_path_outside_data_folder chunk_id={}", chunk.id.to_string());
        return std::unexpected(ChunkOpenFailure { ChunkFault::Missing, AppError::not_found() });
    }
    auto sealed = file_system.read_file(*path);
    if (!sealed) {
        // The second code arises when something along the path is a file rather than a folder;
        // either way there is no chunk there.
        if (sealed.error() == std::errc::no_such_file_or_directory || sealed.error() == std::errc::not_a_directory)
            return std::unexpected(ChunkOpenFailure { ChunkFault::Missing, AppError::not_found() });
        return std::unexpected(failure(ChunkFault::Unreadable, storage_error_from_io(sealed.error())));
    }
    auto plaintext = crypto::open_sealed(key, *sealed);
    if (!plaintext)
        return std::unexpected(failure(ChunkFault::DoesNotOpen, std::move(plaintext).error()));
    // The hash covers the plaintext, not the sealed bytes. A different chunk sealed with the same
    // key opens without error and is caught here.
    if (crypto::sha256_hex(*plaintext) != chunk.sha256)
        return std::unexpected(failure(ChunkFault::NotItsRow, AppError::storage("chunk file does not match its row")));
    return *std::move(plaintext);
}

Result<StoredChunk> read_chunk_plaintext(std::filesystem::path const& data_dir, db::SharedDatabase& database,
    crypto::AudioKey const& key, Uuid const& chunk_id, platform::FileSystem& file_system)
{
    auto record = TRY(db::load_chunk(database, chunk_id));
    if (!record)
        return fail(AppError::not_found());
    auto plaintext = open_chunk(data_dir, key, *record, file_system);
    // Missing is turned into the same not-found error as an absent row, so a caller cannot tell
    // which of the two was gone.
    if (!plaintext && plaintext.error().fault == ChunkFault::Missing)
        return fail(AppError::not_found());
    // open_chunk has already logged this error, so it is passed on without logging it again.
    if (!plaintext)
        return std::unexpected(std::move(plaintext).error().error);
    return StoredChunk { std::move(*record), std::move(*plaintext) };
}

std::optional<ChunkFault> verify_chunk(std::filesystem::path const& data_dir, crypto::AudioKey const& key,
    db::ChunkRecord const& chunk, platform::FileSystem& file_system)
{
    // This reads and decrypts the whole file just to drop the plaintext, so it costs as much as
    // opening the chunk.
    auto const opened = open_chunk(data_dir, key, chunk, file_system);
    if (opened)
        return std::nullopt;
    return opened.error().fault;
}

}
