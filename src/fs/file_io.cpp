/*
 * Reads, writes, appends to and copies files through POSIX descriptors, turning a failed system
 * call into a failure built from errno. The free functions open through `open_file`, and the loops
 * in `write_all` and `read_exactly` carry on until their whole span is done. Functions that write
 * end with an explicit `close`, so that its error reaches the caller, while those that only read
 * leave closing to the destructor. `FileReader` takes its descriptor over from an `OpenFile` and
 * keeps its own offset, so its reads do not depend on the kernel's file position.
 */
#include "fs/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mervalo::fs {

namespace {

// The default argument is evaluated at the call, so errno is taken before the caller's return runs
// destructors whose `::close` could overwrite it. Call this directly after the system call that
// failed.
std::unexpected<AppError> os_failure(int error_number = errno)
{
    return fail(storage_error_from_os(std::error_code(error_number, std::generic_category())));
}

// Closes on destruction; `close` reports what a deferred write error turned into.
class OpenFile {
public:
    explicit OpenFile(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    // The source is left with -1, so only one of the two objects closes the descriptor.
    OpenFile(OpenFile&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    [[nodiscard]] bool is_open() const { return m_descriptor >= 0; }
    [[nodiscard]] int release() && { return std::exchange(m_descriptor, -1); }
    [[nodiscard]] int get() const { return m_descriptor; }
    [[nodiscard]] Result<void> close()
    {
        // The descriptor is given up before the result is known, so the destructor does not close
        // it again after a failure. On Linux the number is free even then and may already belong
        // to a file another thread opened.
        if (::close(std::exchange(m_descriptor, -1)) != 0)
            return os_failure();
        return {};
    }

private:
    int m_descriptor;
};

Result<OpenFile> open_file(std::filesystem::path const& path, int flags, mode_t mode = 0)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec. `mode` matters
    // only when `flags` has O_CREAT.
    OpenFile file(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (!file.is_open())
        return os_failure();
    return file;
}

Result<void> write_all(OpenFile const& file, std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return os_failure();
        // A write may take fewer bytes than offered: of 10 bytes with 4 written, the next round
        // offers the last 6. An empty span makes no system call.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> read_exactly(int descriptor, std::uint64_t offset, std::span<std::uint8_t> into)
{
    while (!into.empty()) {
        ssize_t const read = ::pread(descriptor, into.data(), into.size(), static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return os_failure();
        // Zero means the file ended while bytes were still wanted. That is no system error and
        // errno is not set, so the failure carries its own text.
        if (read == 0)
            return fail(AppError::storage("failed to fill whole buffer"));
        into = into.subspan(static_cast<std::size_t>(read));
        offset += static_cast<std::uint64_t>(read);
    }
    return {};
}

}

Result<std::vector<std::uint8_t>> read_file_range(std::filesystem::path const& path, std::uint64_t offset, std::size_t length)
{
    auto const file = TRY(open_file(path, O_RDONLY));
    std::vector<std::uint8_t> bytes(length);
    TRY(read_exactly(file.get(), offset, bytes));
    return bytes;
}

Result<std::vector<std::uint8_t>> read_whole_file(std::filesystem::path const& path)
{
    auto const file = TRY(open_file(path, O_RDONLY));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return os_failure();
    // The size is fixed here: bytes added to the file later are not read, and a file that shrinks
    // before the read ends is a failure.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    TRY(read_exactly(file.get(), 0, bytes));
    return bytes;
}

Result<void> append_to_file(std::filesystem::path const& path, std::span<std::uint8_t const> bytes)
{
    // O_APPEND moves each write to the current end of the file. Without O_CREAT, a missing file
    // makes the open fail.
    auto file = TRY(open_file(path, O_WRONLY | O_APPEND));
    TRY(write_all(file, bytes));
    return file.close();
}

Result<void> write_file(std::filesystem::path const& path, std::span<std::uint8_t const> bytes, mode_t mode)
{
    // O_TRUNC empties an existing file at the open, so when a later write fails the old content is
    // already gone.
    auto file = TRY(open_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode));
    TRY(write_all(file, bytes));
    return file.close();
}

Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to, mode_t mode)
{
    constexpr std::size_t kPieceBytes = 1 << 20;
    // The source is opened first, so a missing source fails before the target is created or
    // emptied.
    auto const source = TRY(open_file(from, O_RDONLY));
    auto target = TRY(open_file(to, O_WRONLY | O_CREAT | O_TRUNC, mode));
    std::vector<std::uint8_t> piece(kPieceBytes);
    // A file of 2.5 MiB typically takes reads of 1, 1 and 0.5 MiB, then one that returns zero and
    // ends the loop. A short read is fine, since only the bytes received are written.
    for (;;) {
        ssize_t const read = ::read(source.get(), piece.data(), piece.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return os_failure();
        if (read == 0)
            break;
        TRY(write_all(target, { piece.data(), static_cast<std::size_t>(read) }));
    }
    return target.close();
}

Result<std::uint64_t> file_size(std::filesystem::path const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return os_failure();
    return static_cast<std::uint64_t>(status.st_size);
}

FileReader::FileReader(int descriptor, std::uint64_t size)
    : m_descriptor(descriptor)
    , m_size(size)
{
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_size(other.m_size)
    , m_offset(other.m_offset)
{
}

FileReader::~FileReader()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<FileReader> FileReader::open(std::filesystem::path const& path)
{
    auto file = TRY(open_file(path, O_RDONLY));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return os_failure();
    // `release` leaves -1 in `file`, so its destructor does not close the descriptor the reader
    // now owns.
    return FileReader(std::move(file).release(), static_cast<std::uint64_t>(status.st_size));
}

Result<void> FileReader::read(std::span<std::uint8_t> out)
{
    TRY(read_exactly(m_descriptor, m_offset, out));
    // The offset moves only after the whole span was filled, so a failed read leaves the position
    // where it was.
    m_offset += out.size();
    return {};
}

}
