/*
 * Carries out the file system port with Linux system calls and reports each failure as an error
 * code built from errno. create_file hands out an object that owns one descriptor, and its writes,
 * sync and close all go through that descriptor. Each step of durability is a separate call:
 * write, sync and close the file, rename it into place, then sync the folder. The file system
 * object itself holds no state, so one instance serves the whole process.
 */
#include "platform/file_system.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include "fs/private_files.h"

namespace mervalo::platform {

namespace {

// Call this right after the failed call, since a later call can overwrite errno.
std::error_code last_error() { return { errno, std::generic_category() }; }

class LinuxWritableFile final : public WritableFile {
public:
    explicit LinuxWritableFile(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    // An error from this close is lost, so a caller that needs it calls close() first; this one
    // then does nothing.
    ~LinuxWritableFile() override { (void)close(); }

    std::error_code write_all(std::span<std::uint8_t const> bytes) override
    {
        while (!bytes.empty()) {
            ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
            if (written < 0) {
                // A signal arrived before any byte was written, so the same bytes are tried again.
                if (errno == EINTR)
                    continue;
                return last_error();
            }
            // A write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends the
            // other 6.
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return {};
    }

    std::error_code write_at(std::uint64_t offset, std::span<std::uint8_t const> bytes) override
    {
        while (!bytes.empty()) {
            ssize_t const written = ::pwrite(m_descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return last_error();
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            // pwrite does not move the file position, so the offset advances with the span: after
            // 4 bytes at 100, the rest goes to 104.
            offset += static_cast<std::uint64_t>(written);
        }
        return {};
    }

    std::error_code sync() override { return ::fsync(m_descriptor) == 0 ? std::error_code {} : last_error(); }

    std::error_code close() override
    {
        if (m_descriptor < 0)
            return {};
        // The member becomes -1 before the result is known, because Linux frees the descriptor
        // even when close fails and a second close could hit another file that reused the number.
        int const result = ::close(std::exchange(m_descriptor, -1));
        return result == 0 ? std::error_code {} : last_error();
    }

private:
    int m_descriptor;
};

class LinuxFileSystem final : public FileSystem {
public:
    std::error_code create_directories(std::filesystem::path const& folder) override
    {
        return fs::create_private_directories(folder);
    }

    std::expected<std::unique_ptr<WritableFile>, std::error_code> create_file(std::filesystem::path const& path) override
    {
        int const descriptor = fs::open_private(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (descriptor < 0)
            return std::unexpected(last_error());
        return std::make_unique<LinuxWritableFile>(descriptor);
    }

    std::error_code rename(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        // Replaces an existing target atomically; fails when the two paths are on different file
        // systems.
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code {} : last_error();
    }

    std::error_code sync_directory(std::filesystem::path const& folder) override
    {
        int const descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return last_error();
        // Captured before the descriptor is closed, which could change errno.
        std::error_code const error = ::fsync(descriptor) == 0 ? std::error_code {} : last_error();
        ::close(descriptor);
        return error;
    }

    std::error_code remove_file(std::filesystem::path const& path) override
    {
        return ::unlink(path.c_str()) == 0 ? std::error_code {} : last_error();
    }

    std::expected<std::vector<std::uint8_t>, std::error_code> read_file(std::filesystem::path const& path) override
    {
        int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return std::unexpected(last_error());
        std::vector<std::uint8_t> bytes;
        std::array<std::uint8_t, 64 * 1024> buffer;
        for (;;) {
            ssize_t const read = ::read(descriptor, buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0) {
                auto const error = last_error();
                ::close(descriptor);
                return std::unexpected(error);
            }
            // End of file; an empty file gives an empty vector, not an error.
            if (read == 0)
                break;
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + read);
        }
        ::close(descriptor);
        return bytes;
    }

    std::uint64_t free_bytes(std::filesystem::path const& path) override
    {
        constexpr auto kUnknown = std::numeric_limits<std::uint64_t>::max();
        // c_str() would end at the null byte and statvfs would measure another path.
        if (path.native().find('\0') != std::string::npos)
            return kUnknown;
        struct statvfs volume {};
        if (::statvfs(path.c_str(), &volume) != 0)
            return kUnknown;
        std::uint64_t bytes = 0;
        // Blocks times block size: 1000 blocks of 4096 bytes give 4096000. A wrapped product could
        // look like a full disk.
        if (__builtin_mul_overflow(std::uint64_t { volume.f_bavail }, std::uint64_t { volume.f_frsize }, &bytes))
            return kUnknown;
        return bytes;
    }
};

}

FileSystem& system_file_system()
{
    static LinuxFileSystem file_system;
    return file_system;
}

}
