#include "commands/picked_files.h"

#include <mutex>
#include <set>

namespace mervalo::commands {

namespace {

struct PickedFiles {
    std::mutex mutex;
    // Guarded by mutex. Held as the files they lead to, so that a link made later to another
    // file, or put in place of a picked one, leads nowhere that was picked.
    std::set<std::filesystem::path> files;
};

PickedFiles& picked_files()
{
    static PickedFiles picked;
    return picked;
}

}

void remember_picked_files(std::span<std::filesystem::path const> paths)
{
    auto& picked = picked_files();
    for (auto const& path : paths) {
        std::error_code error;
        auto canonical = std::filesystem::canonical(path, error);
        if (error)
            continue;
        std::lock_guard lock(picked.mutex);
        picked.files.insert(std::move(canonical));
    }
}

bool was_picked(std::filesystem::path const& path)
{
    std::error_code error;
    auto const canonical = std::filesystem::canonical(path, error);
    if (error)
        return false;
    auto& picked = picked_files();
    std::lock_guard lock(picked.mutex);
    return picked.files.contains(canonical);
}

}
