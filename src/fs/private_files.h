#pragma once

#include <filesystem>
#include <system_error>

namespace mervalo::fs {

// The data folder holds recordings and keys: everything in it is created private to the user,
// since a Linux home folder is often readable by others.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates the folder and its missing parents, each new one private to the user.
[[nodiscard]] std::error_code create_private_directories(std::filesystem::path const&);

// open(2) with a private mode for a created file; -1 with errno set on failure.
[[nodiscard]] int open_private(std::filesystem::path const&, int flags);

}
