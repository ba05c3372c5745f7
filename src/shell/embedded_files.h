#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mervalo::shell {

// One file built into the program, keyed by its URL path ("/index.html", "/assets/...").
struct EmbeddedFile {
    std::string_view key;
    std::span<std::uint8_t const> stored;
    std::size_t size; // once decompressed
};

enum class Compression { None, Brotli };

// A table of built-in files sorted by key. Entries stay compressed until asked for.
class EmbeddedFiles {
public:
    EmbeddedFiles(std::span<EmbeddedFile const> sorted_files, Compression);

    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The file's bytes; none for an unknown key or an entry that does not decompress.
    [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
    [[nodiscard]] std::span<EmbeddedFile const> files() const { return m_files; }

private:
    [[nodiscard]] EmbeddedFile const* find(std::string_view key) const;

    std::span<EmbeddedFile const> m_files;
    Compression m_compression;
};

// The interface's build output, brotli-compressed.
EmbeddedFiles const& interface_files();
// The declared configuration: config/*.json and the icons, stored as they are.
EmbeddedFiles const& configuration_files();

}
