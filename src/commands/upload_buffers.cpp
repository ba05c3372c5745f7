/*
 * Gathers a large body from the page piece by piece in a file. Begin creates it and answers an id,
 * append decodes base64 text onto its end, and discard removes it. No state is held in memory
 * between calls: the id leads back to the path, and the size is read from the file.
 */
#include "commands/upload_buffers.h"

#include "fs/file_io.h"
#include "fs/private_files.h"
#include "http/upload_buffer.h"
#include "log/log.h"
#include "util/base64.h"
#include "util/uuid.h"

namespace mervalo::commands {

Result<std::string> begin_upload_buffer(std::filesystem::path const& data_dir)
{
    if (auto error = fs::create_private_directories(data_dir / http::kUploadBufferFolder))
        return fail(storage_error_from_os(error));
    std::string id = Uuid::random().to_string();
    TRY(fs::write_file(TRY(http::upload_buffer_path(data_dir, id)), {}, fs::kPrivateFileMode));
    return id;
}

Result<void> append_upload_buffer(std::filesystem::path const& data_dir, std::string_view buffer_id, std::string_view data_base64)
{
    if (data_base64.size() > kMaxAppendBase64Bytes)
        return fail(AppError::internal("append chunk too large"));
    auto const path = TRY(http::upload_buffer_path(data_dir, buffer_id));
    auto piece = base64_decode(data_base64);
    if (!piece)
        return fail(AppError::internal("bad base64: " + piece.error()));
    // The text limit does not imply this one: 1,536 KiB of base64 can decode to 1,152 KiB, above
    // the 768 KiB allowed.
    if (piece->size() > kMaxAppendPieceBytes)
        return fail(AppError::internal("append chunk too large"));
    auto const size = TRY(fs::file_size(path));
    // Checked before writing, so a refused piece leaves the buffer as it was. Reaching exactly 2
    // GiB is allowed.
    if (size + piece->size() > kMaxUploadBufferBytes)
        return fail(AppError::internal("upload buffer too large"));
    return fs::append_to_file(path, *piece);
}

Result<void> discard_upload_buffer(std::filesystem::path const& data_dir, std::string_view buffer_id)
{
    auto const path = TRY(http::upload_buffer_path(data_dir, buffer_id));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return {};
}

void clear_stale_upload_buffers(std::filesystem::path const& data_dir)
{
    // Nothing sends or saves a buffer across a start: whatever is left was cut short by a crash or
    // a reload, and holds the user's audio in plain form.
    std::error_code error;
    // The count includes the folder itself: three leftover buffers give 4 and are logged as 3, an
    // empty folder gives 1 and a missing one 0, both without a log line.
    auto const removed = std::filesystem::remove_all(data_dir / http::kUploadBufferFolder, error);
    if (error)
        log::warn("mervalo_lib::commands", "stale_upload_buffers_not_cleared error={}", error.message());
    else if (removed > 1)
        log::info("mervalo_lib::commands", "stale_upload_buffers_cleared files={}", removed - 1);
}

}
