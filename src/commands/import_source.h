#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace mervalo::commands {

// Picked media files larger than this are refused: the page reads them whole, slice by slice.
inline constexpr std::uint64_t kMaxImportFileBytes = 2ull * 1024 * 1024 * 1024;
inline constexpr std::uint32_t kMaxImportSliceBytes = 512 * 1024;

// A file the user picked for import, checked to be one the page may read through the core.
struct ImportPath {
    std::filesystem::path path;
    std::string name;
    // Lower case; empty when the name has none.
    std::string extension;
    std::uint64_t size_bytes { 0 };
};

// Accepts an absolute path without ".." components that names a file the user picked in this
// run (symbolic links followed), a regular file of at most 2 GiB with a media extension (mp3, m4a,
// wav, mp4, mov). Refusals are logged: Internal "invalid import path", "import path must be
// absolute", "file_too_large" or "unsupported_media", and NotFound alike for a file that is
// missing, not picked, or not a readable regular file.
[[nodiscard]] Result<ImportPath> validate_import_path(std::string_view text);

// Up to `length` bytes (1 to 512 KiB, else Internal "import slice must be 1B..512KiB") from
// `offset` of a valid import path; none at or past the end.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_import_file_slice(std::string_view path, std::uint64_t offset, std::uint32_t length);

}
