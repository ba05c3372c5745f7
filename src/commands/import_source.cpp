/*
 * Checks that a path names a picked media file of an accepted kind and size, and reads slices of
 * it. What passes comes back with its name, lower-case extension and size. The slice reader
 * repeats the whole check on each call, so no open file or earlier verdict is carried between
 * slices, and it bounds the read by the size just found.
 */
#include "commands/import_source.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

#include "commands/picked_files.h"
#include "fs/file_io.h"
#include "http/text.h"
#include "util/file_names.h"
#include "util/utf8.h"

namespace mervalo::commands {

namespace {

constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::array<std::string_view, 5> kMediaExtensions = { "mp3", "m4a", "wav", "mp4", "mov" };

// The components that name something: "/a/./b.wav/" is a, b.wav.
std::vector<std::string_view> named_components(std::string_view path)
{
    // The views point into the caller's text and must not outlive it.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        // A missing slash gives npos, cut to the size here; start then becomes size + 1 and ends
        // the loop.
        std::size_t const end = std::min(path.find('/', start), path.size());
        std::string_view const component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(component);
        start = end + 1;
    }
    return components;
}

}

Result<ImportPath> validate_import_path(std::string_view text)
{
    if (text.empty() || text.size() > kMaxPathBytes)
        return fail(AppError::internal("invalid import path"));
    if (!text.starts_with('/'))
        return fail(AppError::internal("import path must be absolute"));
    auto const components = named_components(text);
    // Only a whole component counts: "/a/../b.wav" is refused, "/a/..b.wav" is not.
    if (std::ranges::find(components, "..") != components.end())
        return fail(AppError::internal("invalid import path"));

    std::filesystem::path path(text);
    // The path comes from the page: only what the user chose may be looked at, not whatever a
    // link or a forged path names. A file never picked is answered as a missing one, so that
    // the answer tells nothing about it.
    if (!was_picked(path))
        return fail(AppError::not_found());
    struct stat status {};
    // stat follows links, so a link to a regular file passes, while a folder or device is answered
    // as missing.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail(AppError::not_found());
    auto const size = static_cast<std::uint64_t>(status.st_size);
    if (size > kMaxImportFileBytes)
        return fail(AppError::internal("file_too_large"));

    // back() on an empty vector is undefined, and "/" has no components.
    std::string_view const name = components.empty() ? std::string_view {} : components.back();
    // The name goes into a JSON answer, and JSON text must be UTF-8.
    if (name.empty() || !is_valid_utf8({ reinterpret_cast<std::uint8_t const*>(name.data()), name.size() }))
        return fail(AppError::internal("invalid import path"));
    std::string extension = http::ascii_lower(file_name_extension(name));
    if (std::ranges::find(kMediaExtensions, extension) == kMediaExtensions.end())
        return fail(AppError::internal("unsupported_media"));
    return ImportPath { std::move(path), std::string(name), std::move(extension), size };
}

Result<std::vector<std::uint8_t>> read_import_file_slice(std::string_view path, std::uint64_t offset, std::uint32_t length)
{
    if (length == 0 || length > kMaxImportSliceBytes)
        return fail(AppError::internal("import slice must be 1B..512KiB"));
    auto const file = TRY(validate_import_path(path));
    // Must come before the subtraction below, which is unsigned and would wrap.
    if (offset >= file.size_bytes)
        return std::vector<std::uint8_t> {};
    // In a file of 1,000 bytes, 300 asked for at offset 900 become 100.
    auto const count = static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size_bytes - offset));
    return fs::read_file_range(file.path, offset, count);
}

}
