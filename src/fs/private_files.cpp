/*
 * Creates folders and files whose modes admit only their owner, passing the mode to the creating
 * call itself so that there is no moment with wider access.
 */
#include "fs/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace mervalo::fs {

std::error_code create_private_directories(std::filesystem::path const& folder)
{
    std::filesystem::path partial;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn; folders already there keep their mode.
    for (auto const& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST)
            continue;
        return { errno, std::generic_category() };
    }
    // EEXIST is also the answer when a plain file has the name, so the full path must still prove
    // to be a folder.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}

int open_private(std::filesystem::path const& path, int flags)
{
    return ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
}

}
