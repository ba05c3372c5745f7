#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::commands {

// A buffer holds one request body or export file: at most 2 GiB.
inline constexpr std::uint64_t kMaxUploadBufferBytes = 2ull * 1024 * 1024 * 1024;
// One append call carries at most 768 KiB, 1 MiB of base64 text.
inline constexpr std::size_t kMaxAppendBase64Bytes = 1536 * 1024;
inline constexpr std::size_t kMaxAppendPieceBytes = 768 * 1024;

// A new, empty buffer; answers its id.
[[nodiscard]] Result<std::string> begin_upload_buffer(std::filesystem::path const& data_dir);
// Adds one base64 piece to the end of an existing buffer. Internal "append chunk too large",
// "invalid buffer id", "bad base64: ..." or "upload buffer too large"; Storage for the file.
[[nodiscard]] Result<void> append_upload_buffer(std::filesystem::path const& data_dir, std::string_view buffer_id, std::string_view data_base64);
// Removes the buffer; one that is not there is no failure. Only the id can be refused.
[[nodiscard]] Result<void> discard_upload_buffer(std::filesystem::path const& data_dir, std::string_view buffer_id);
// Removes every buffer of the data folder; for the start, when none can be in use.
void clear_stale_upload_buffers(std::filesystem::path const& data_dir);

}
