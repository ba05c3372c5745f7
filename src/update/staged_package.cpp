/*
 * Writes a new program into a hidden temporary file in the install folder and then renames it over
 * the old one. The calls go in order: create, any number of appends, finish, then install_over. An
 * open descriptor means the file is still being written, and a non-empty path means the object
 * must still delete it. Moves hand both over, so one object at a time cleans up, and a failure at
 * any step before the rename leaves the file to the destructor.
 */
#include "update/staged_package.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "log/log.h"
#include "update/log_target.h"

namespace mervalo::update {
namespace {

constexpr mode_t kProgramMode = 0755;

std::error_code last_error() { return { errno, std::generic_category() }; }

// Creation and cleanup share this prefix, so both must use it for leftovers to be found: a program
// named "app" gives ".app.update-".
std::string staging_prefix(InstallTarget const& target)
{
    return "." + target.program_name + ".update-";
}

void remove_leftovers(InstallTarget const& target)
{
    std::error_code error;
    std::string const prefix = staging_prefix(target);
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception; create then reports the problem itself.
    for (auto const& entry : std::filesystem::directory_iterator(target.install_dir, error)) {
        if (entry.path().filename().native().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
            log::info(kLogTarget, "update_leftover_removed path={}", entry.path().string());
        }
    }
}

// A rename changes the folder, not the file, so syncing the file alone would not make the new name
// durable.
Result<void> sync_folder(std::filesystem::path const& folder)
{
    int const descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(storage_error_from_io(last_error()));
    std::error_code const error = ::fsync(descriptor) == 0 ? std::error_code {} : last_error();
    ::close(descriptor);
    if (error)
        return fail(storage_error_from_io(error));
    return {};
}

}

Result<StagedPackage> StagedPackage::create(InstallTarget const& target)
{
    if (!target.install_dir.is_absolute() || target.program_name.empty())
        return fail(AppError::internal("the updater knows no install folder"));
    remove_leftovers(target);
    // mkostemp replaces the six X characters in place, so afterwards the string holds the real
    // path.
    std::string name = (target.install_dir / (staging_prefix(target) + "XXXXXX")).string();
    int const descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A program installed for every user (`make install` puts it under /usr/local) is not
        // this user's to replace: said before anything is downloaded.
        return fail(AppError::storage(fmt::format("install_folder_not_writable: this user cannot write the install folder {}; "
                                                  "install the new version the way this one was installed",
            target.install_dir.string())));
    }
    if (descriptor < 0)
        return fail(storage_error_from_io(last_error()));
    // Takes ownership at once, so that a failure below closes and removes the file.
    StagedPackage staged(std::move(name), descriptor);
    // mkostemp makes the file private; the installed program must stay runnable by everyone.
    if (::fchmod(descriptor, kProgramMode) != 0)
        return fail(storage_error_from_io(last_error()));
    return staged;
}

StagedPackage::StagedPackage(std::filesystem::path path, int descriptor)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
{
}

// The source is left with no path and descriptor -1, so its destructor closes and deletes nothing.
StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_size(std::exchange(other.m_size, 0))
{
}

StagedPackage& StagedPackage::operator=(StagedPackage&& other) noexcept
{
    if (this != &other) {
        // The file held so far is deleted before the other one is taken over.
        discard();
        m_path = std::exchange(other.m_path, {});
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

StagedPackage::~StagedPackage()
{
    discard();
}

// Resets each member as it releases it, so a second call does nothing. After a successful install
// the path is empty and the new program is left alone.
void StagedPackage::discard() noexcept
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
    if (!m_path.empty())
        ::unlink(std::exchange(m_path, {}).c_str());
}

Result<void> StagedPackage::append(std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered, so the loop goes on with the rest. The size
        // counts what was written, even if a later write fails.
        ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(storage_error_from_io(last_error()));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

Result<void> StagedPackage::finish()
{
    if (::fsync(m_descriptor) != 0)
        return fail(storage_error_from_io(last_error()));
    // The descriptor is given up before the result is known, so a failed close is not repeated on
    // a number that may already belong to another file.
    if (::close(std::exchange(m_descriptor, -1)) != 0)
        return fail(storage_error_from_io(last_error()));
    return {};
}

Result<void> StagedPackage::install_over(InstallTarget const& target) &&
{
    if (m_descriptor >= 0)
        return fail(AppError::internal("update package installed before it was finished"));
    // On failure the path is kept, so the destructor still removes the temporary file and the old
    // program stays.
    if (::rename(m_path.c_str(), target.program().c_str()) != 0)
        return fail(storage_error_from_io(last_error()));
    // The file now is the application; nothing is left to remove.
    m_path.clear();
    // An error from here arrives after the new program is already in place.
    return sync_folder(target.install_dir);
}

}
