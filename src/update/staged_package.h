#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "error/app_error.h"

namespace mervalo::update {

// The application's own file, which an update replaces: `program_name` in `install_dir`.
struct InstallTarget {
    std::filesystem::path install_dir;
    std::string program_name;

    [[nodiscard]] std::filesystem::path program() const { return install_dir / program_name; }
};

// A package written beside the application under a temporary name, so that installing it is
// one rename on the same file system: the application is either the old file or the new one,
// never a mix, whatever happens meanwhile. Dropped before it is installed, the file is removed.
class StagedPackage {
public:
    // Creates the file, executable by everyone, in the install folder. Files that an earlier
    // interrupted update left there are removed first.
    [[nodiscard]] static Result<StagedPackage> create(InstallTarget const&);

    StagedPackage(StagedPackage&&) noexcept;
    StagedPackage& operator=(StagedPackage&&) noexcept;
    ~StagedPackage();

    [[nodiscard]] Result<void> append(std::span<std::uint8_t const>);
    // Makes the bytes durable and closes the file; call before checking or installing it.
    [[nodiscard]] Result<void> finish();

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] std::uint64_t size() const { return m_size; }

    // Renames the file over the target's program and syncs the folder, so that the new entry
    // survives a power loss. This is the one step that changes the installation.
    [[nodiscard]] Result<void> install_over(InstallTarget const&) &&;

private:
    StagedPackage(std::filesystem::path, int descriptor);
    void discard() noexcept;

    std::filesystem::path m_path;
    int m_descriptor = -1;
    std::uint64_t m_size = 0;
};

}
