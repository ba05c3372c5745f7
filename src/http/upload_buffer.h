#pragma once

#include <filesystem>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::http {

// Upload buffers are staged request bodies, one file each in this folder of the data folder.
inline constexpr std::string_view kUploadBufferFolder = "http_upload_buffers";

// The file of buffer `id`: 1 to 80 ASCII letters, digits, '-' or '_', so an id can never name a
// path outside the folder. Whether the file exists is not looked at. Any other id is the logged
// Internal error "invalid buffer id".
[[nodiscard]] Result<std::filesystem::path> upload_buffer_path(std::filesystem::path const& data_dir, std::string_view id);

}
