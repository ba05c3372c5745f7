#include "chunker/chunk_reader.h"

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

}
