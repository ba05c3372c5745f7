/*
 * Takes an exclusive flock on the lock file by polling, because a blocking flock has no time
 * limit. The returned object owns the descriptor, and closing it releases the lock.
 */
#include "state/data_folder_lock.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fs/private_files.h"

namespace mervalo::state {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);

}

DataFolderLock::~DataFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<DataFolderLock> lock_data_folder(std::filesystem::path const& data_dir, std::chrono::milliseconds patience)
{
    if (auto const error = fs::create_private_directories(data_dir))
        return fail(storage_error_from_io(error));
    auto const path = data_dir / kDataFolderLockFileName;
    int const fd = fs::open_private(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(AppError::storage(fmt::format("open {}: {}", path.string(), std::strerror(errno))));
    // Owning the descriptor from here on closes it on each failing return below.
    DataFolderLock held(fd);
    auto const deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return fail(AppError::storage(fmt::format("flock {}: {}", path.string(), std::strerror(errno))));
        // The deadline is tested after a failed attempt, so zero patience still tries once; 250 ms
        // tries at about 0, 100, 200 and 300 ms, then fails.
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(AppError::storage(fmt::format("data_folder_in_use: another Mervalo process works on {}", data_dir.string())));
        std::this_thread::sleep_for(kRetryPause);
    }
    return held;
}

}
