#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "platform/shell.h"

namespace mervalo::http {
struct DownloadSettings;
}

namespace mervalo::commands {

// The name the save dialog proposes for the caller's default name: its last path component,
// without characters that file systems refuse or that control the terminal, white space and
// leading dots, at most 180 characters; "export.bin" when nothing is left.
[[nodiscard]] std::string sanitize_export_filename(std::string_view default_filename);

// The dialog's proposed name and its one file-type filter, by the name's extension.
[[nodiscard]] platform::SaveDialogRequest export_save_request(std::string_view default_filename);

// Asks where to save the upload buffer and copies it there. False when the user cancelled.
// The buffer is removed once saved, cancelled or refused as too large; kept when copying failed.
[[nodiscard]] Result<bool> save_export_buffer(std::filesystem::path const& data_dir, platform::Shell&,
    std::string_view buffer_id, std::string_view default_filename);

// Downloads the export, then asks where to save it. False when the user cancelled.
[[nodiscard]] Result<bool> save_export_download(platform::Shell&, std::string_view url, std::string_view default_filename,
    http::DownloadSettings const&);

}
