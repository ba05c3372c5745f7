/*
 * Saves an export where the user chooses, either from a staged upload buffer or from a URL. Both
 * ways first turn the suggested name into a clean file name with a matching dialog filter, then
 * get hold of the data, and ask for a path last. They answer true once the file is written and
 * false when no path was chosen. The buffer way also deletes its staged file on those outcomes.
 */
#include "commands/export_saving.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "commands/upload_buffers.h"
#include "fs/file_io.h"
#include "http/export_download.h"
#include "http/text.h"
#include "http/upload_buffer.h"
#include "util/file_names.h"
#include "util/utf8.h"

namespace mervalo::commands {

namespace {

// Counts characters, not bytes: 180 Hebrew letters take 360 bytes in UTF-8.
constexpr std::size_t kMaxExportNameCharacters = 180;
constexpr std::string_view kFallbackExportName = "export.bin";
constexpr std::string_view kFallbackExtension = "bin";
// Read and write for everyone, which the process's umask normally narrows; with umask 022 a new
// file gets 0644.
constexpr mode_t kSavedFileMode = 0666;

struct FilterLabel {
    std::string_view extension;
    std::string_view label;
};

constexpr std::array<FilterLabel, 4> kFilterLabels = { {
    { "docx", "מסמך Word" },
    { "txt", "קובץ טקסט" },
    { "srt", "קובץ כתוביות" },
    { "wav", "הקלטת שמע" },
} };
constexpr std::string_view kAnyFileLabel = "קובץ";

// One UTF-8 character: its code point and byte length. A byte that starts no valid character
// stands for itself, so that no input is lost.
struct Character {
    std::optional<char32_t> code_point;
    std::size_t length;
};

// `text` must not be empty. The lead byte gives the length, and its remaining bits start the code
// point: for D7 90, D7 means two bytes and leaves 0x17, and adding the low six bits of 90 gives
// 0x5D0. A bad lead byte, a cut-off sequence or invalid UTF-8 yields length 1 without a code
// point, so the caller always moves forward.
Character next_character(std::string_view text)
{
    auto const lead = static_cast<unsigned char>(text[0]);
    std::size_t const length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()
        || !is_valid_utf8({ reinterpret_cast<std::uint8_t const*>(text.data()), length }))
        return { std::nullopt, 1 };
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return { code_point, length };
}

// Slashes are not listed because the caller has already cut the name down to what follows the last
// one.
bool is_refused_in_file_names(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?'
        || c == '|';
}

// Unicode's White_Space characters.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The white-space flag describes the original character, and a replaced one counts as not white: a
// leading tab turns into "_" and survives the trimming.
struct MarkedCharacter {
    std::string bytes;
    bool white_space;
};

// The error code overload does not throw on a file system error, so a failed clean-up does not
// change the command's result.
void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}

std::string sanitize_export_filename(std::string_view default_filename)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // text. "a/b\\c.txt" gives "c.txt", and a trailing slash leaves nothing.
    std::string_view const last = default_filename.substr(default_filename.find_last_of("/\\") + 1);

    std::vector<MarkedCharacter> characters;
    for (std::string_view rest = last; !rest.empty();) {
        auto const [code_point, length] = next_character(rest);
        if (code_point && is_refused_in_file_names(*code_point))
            characters.push_back({ "_", false });
        else
            characters.push_back({ std::string(rest.substr(0, length)), code_point && is_white_space(*code_point) });
        rest.remove_prefix(length);
    }

    auto first = characters.begin();
    auto end = characters.end();
    while (first != end && first->white_space)
        ++first;
    while (end != first && std::prev(end)->white_space)
        --end;
    // Leading dots go after the white space, so " ..a" becomes "a"; a name of dots alone ends up
    // empty and takes the fallback.
    while (first != end && first->bytes == ".")
        ++first;
    if (first == end)
        return std::string(kFallbackExportName);

    std::string name;
    // Cutting by whole entries never splits a multi-byte character.
    for (std::size_t kept = 0; first != end && kept < kMaxExportNameCharacters; ++first, ++kept)
        name += first->bytes;
    return name;
}

platform::SaveDialogRequest export_save_request(std::string_view default_filename)
{
    std::string name = sanitize_export_filename(default_filename);
    std::string_view const named = file_name_extension(name);
    // Copied into a string of its own, since `named` is only a view and `name` is moved away
    // below. Lower case lets "DOCX" match the "docx" label.
    std::string extension = http::ascii_lower(named.empty() ? kFallbackExtension : named);
    std::string_view label = kAnyFileLabel;
    for (auto const& filter : kFilterLabels) {
        if (filter.extension == extension)
            label = filter.label;
    }
    return { std::move(name), std::string(label), { std::move(extension) } };
}

Result<bool> save_export_buffer(std::filesystem::path const& data_dir, platform::Shell& shell, std::string_view buffer_id,
    std::string_view default_filename)
{
    auto const request = export_save_request(default_filename);
    auto const buffer = TRY(http::upload_buffer_path(data_dir, buffer_id));
    // Checked before the dialog, so the user is not asked for a path that cannot be used. A buffer
    // of exactly the limit passes; a larger one is deleted.
    if (TRY(fs::file_size(buffer)) > kMaxUploadBufferBytes) {
        remove_quietly(buffer);
        return fail(AppError::internal("export too large"));
    }
    auto const chosen = shell.ask_save_path(request);
    if (!chosen) {
        remove_quietly(buffer);
        return false;
    }
    // The staged buffer is private to the user; the saved file is the user's, made with the usual mode.
    TRY(fs::copy_file(buffer, *chosen, kSavedFileMode));
    // Reached only after the copy succeeded; a failed copy returns above and leaves the buffer in
    // place.
    remove_quietly(buffer);
    return true;
}

Result<bool> save_export_download(platform::Shell& shell, std::string_view url, std::string_view default_filename,
    http::DownloadSettings const& settings)
{
    auto const request = export_save_request(default_filename);
    // The whole body is downloaded into memory before the dialog opens, so a failed download never
    // asks for a path, and cancelling just drops the data.
    auto const body = TRY(http::download_export(url, settings));
    auto const chosen = shell.ask_save_path(request);
    if (!chosen)
        return false;
    TRY(fs::write_file(*chosen, { reinterpret_cast<std::uint8_t const*>(body.data()), body.size() }, kSavedFileMode));
    return true;
}

}
