#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>
#include <vector>

#include "error/app_error.h"
#include "util/byte_stream.h"

namespace mervalo::fs {

// Whole-file steps of the command layer. Each failure is a logged Storage error with the
// operating system's message.

// Exactly `length` bytes from `offset`; a file that ends sooner is a failure.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file_range(std::filesystem::path const&, std::uint64_t offset, std::size_t length);
[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole_file(std::filesystem::path const&);
// Adds the bytes at the end of an existing file; a missing file is not created.
[[nodiscard]] Result<void> append_to_file(std::filesystem::path const&, std::span<std::uint8_t const>);
// Creates the file, or empties the one that is there, with `mode` for a new file (before the
// process's file-creation mask), and writes the bytes.
[[nodiscard]] Result<void> write_file(std::filesystem::path const&, std::span<std::uint8_t const>, mode_t mode);
// Copies the file's bytes, piece by piece, into a file made as `write_file` makes it: the copy
// takes the mode given, not the source's.
[[nodiscard]] Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to, mode_t mode);
// The size of the file that the path names, following symbolic links.
[[nodiscard]] Result<std::uint64_t> file_size(std::filesystem::path const&);

// A file read from its start in order, a piece at a time, for files too large to read whole.
class FileReader final : public ByteStream {
public:
    [[nodiscard]] static Result<FileReader> open(std::filesystem::path const&);
    FileReader(FileReader&&) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader() override;

    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] std::uint64_t remaining() const override { return m_size - m_offset; }
    // A file that has become shorter since it was opened is a failure.
    [[nodiscard]] Result<void> read(std::span<std::uint8_t> out) override;

private:
    FileReader(int descriptor, std::uint64_t size);
    int m_descriptor;
    std::uint64_t m_size;
    std::uint64_t m_offset { 0 };
};

}
