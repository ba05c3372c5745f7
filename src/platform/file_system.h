#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace mervalo::platform {

// A file opened for writing: created or truncated when opened, closed when destroyed.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    [[nodiscard]] virtual std::error_code write_all(std::span<std::uint8_t const>) = 0;
    // pwrite(2): the bytes at an offset, leaving where the next write_all goes unchanged.
    [[nodiscard]] virtual std::error_code write_at(std::uint64_t offset, std::span<std::uint8_t const>) = 0;
    // fsync(2): the file's data and metadata reach the disk.
    [[nodiscard]] virtual std::error_code sync() = 0;
    [[nodiscard]] virtual std::error_code close() = 0;
};

// The file operations that make a chunk durable, behind a port so that tests can make any
// one of them fail, or the disk look full.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates the folder and its missing parents, private to the user.
    [[nodiscard]] virtual std::error_code create_directories(std::filesystem::path const&) = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_file(std::filesystem::path const&) = 0;
    [[nodiscard]] virtual std::error_code rename(std::filesystem::path const& from, std::filesystem::path const& to) = 0;
    // Makes the folder's entries durable: on Linux a renamed file can vanish in a power loss
    // until its folder is synced.
    [[nodiscard]] virtual std::error_code sync_directory(std::filesystem::path const&) = 0;
    [[nodiscard]] virtual std::error_code remove_file(std::filesystem::path const&) = 0;
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::error_code> read_file(std::filesystem::path const&) = 0;
    // Bytes an unprivileged user may still write on the volume holding the path; the largest
    // value when it cannot be read, so that an unknown amount never blocks a recording.
    [[nodiscard]] virtual std::uint64_t free_bytes(std::filesystem::path const&) = 0;
};

// The machine's own file system.
[[nodiscard]] FileSystem& system_file_system();

}
