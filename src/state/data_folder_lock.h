#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

#include "error/app_error.h"

namespace mervalo::state {

// One process at a time works on a data folder: two would write one database and one recordings
// folder under each other. The application and mervalo-cli each hold an exclusive lock on the
// folder's "instance.lock" for as long as they run; the kernel lets go of it when the holder ends,
// however it ends, so a crash leaves nothing to clear. The lock lives in the data folder itself,
// so that processes with different runtime folders (or none) still meet on it.
class DataFolderLock {
public:
    explicit DataFolderLock(int fd) : m_fd(fd) { }
    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(DataFolderLock const&) = delete;
    DataFolderLock& operator=(DataFolderLock const&) = delete;

private:
    int m_fd;
};

inline constexpr std::string_view kDataFolderLockFileName = "instance.lock";

// Takes the data folder's lock, creating the folder when missing. A holder that is ending (the
// application restarting after an update) is waited for up to `patience`; a folder still held
// then fails with the storage error "data_folder_in_use: ..." naming the folder.
[[nodiscard]] Result<DataFolderLock> lock_data_folder(std::filesystem::path const& data_dir, std::chrono::milliseconds patience);

}
