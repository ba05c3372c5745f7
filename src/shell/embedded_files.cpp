/*
 * Finds built-in files by binary search and returns a fresh copy of their bytes, decompressed
 * where needed. The table is borrowed, so it must outlive the object, and lookups rely on its
 * order by key.
 */
#include "shell/embedded_files.h"

#include <algorithm>

#include <brotli/decode.h>

#include "log/log.h"

namespace mervalo::shell {

EmbeddedFiles::EmbeddedFiles(std::span<EmbeddedFile const> sorted_files, Compression compression)
    : m_files(sorted_files)
    , m_compression(compression)
{
}

EmbeddedFile const* EmbeddedFiles::find(std::string_view key) const
{
    auto const it = std::ranges::lower_bound(m_files, key, {}, &EmbeddedFile::key);
    // lower_bound gives the first key not below the wanted one, which may be a different key.
    return it != m_files.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> EmbeddedFiles::get(std::string_view key) const
{
    auto const* file = find(key);
    if (!file)
        return std::nullopt;
    if (m_compression == Compression::None)
        return std::string(reinterpret_cast<char const*>(file->stored.data()), file->stored.size());

    std::string bytes(file->size, '\0');
    auto size = bytes.size();
    auto const status = BrotliDecoderDecompress(file->stored.size(), file->stored.data(), &size,
        reinterpret_cast<std::uint8_t*>(bytes.data()));
    // size enters as the capacity and leaves as the bytes written: for a declared 100, a stream of
    // 90 is refused here and one of 110 does not fit.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file->size) {
        log::error(log::kShellTarget, "embedded_file_corrupt key={}", key);
        return std::nullopt;
    }
    return bytes;
}

}
