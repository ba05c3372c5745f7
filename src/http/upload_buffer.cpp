/*
 * Checks a buffer id's length and characters before joining it to the upload folder's path.
 */
#include "http/upload_buffer.h"

#include <algorithm>

namespace mervalo::http {

namespace {

constexpr std::size_t kMaxIdLength = 80;

// Compared by ASCII range, so the locale has no say and '.' or '/' fails.
bool is_id_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}

Result<std::filesystem::path> upload_buffer_path(std::filesystem::path const& data_dir, std::string_view id)
{
    if (id.empty() || id.size() > kMaxIdLength || !std::ranges::all_of(id, is_id_character))
        return fail(AppError::internal("invalid buffer id"));
    return data_dir / kUploadBufferFolder / id;
}

}
