#include "chunker/chunk_reader.h"

#include "crypto/sha256.h"

namespace mervalo::chunker {

Result<StoredChunk> read_chunk_plaintext(db::SharedDatabase& database, crypto::AudioKey const& key, Uuid const& chunk_id,
    platform::FileSystem& file_system)
{
    auto record = TRY(db::load_chunk(database, chunk_id));
    if (!record)
        return fail(AppError::not_found());
    auto sealed = file_system.read_file(record->path);
    if (!sealed) {
        if (sealed.error() == std::errc::no_such_file_or_directory)
            return fail(AppError::not_found());
        return fail(storage_error_from_io(sealed.error()));
    }
    auto plaintext = crypto::open_sealed(key, *sealed);
    if (!plaintext)
        return fail(std::move(plaintext).error());
    return StoredChunk { std::move(*record), std::move(*plaintext) };
}

Result<bool> verify_chunk(crypto::AudioKey const& key, db::ChunkRecord const& chunk, platform::FileSystem& file_system)
{
    auto const sealed = file_system.read_file(chunk.path);
    if (!sealed) {
        if (sealed.error() == std::errc::no_such_file_or_directory || sealed.error() == std::errc::not_a_directory)
            return false;
        return fail(storage_error_from_io(sealed.error()));
    }
    auto const plaintext = crypto::open_sealed(key, *sealed);
    return plaintext && crypto::sha256_hex(*plaintext) == chunk.sha256;
}

}
