#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include "fakes/fake_clock.h"
#include "platform/file_system.h"

namespace mervalo::test {

// The machine's file system, with controls to make chosen operations fail or hang, to show any
// free space and to make fsync take a while on a fake clock.
class FakeFileSystem final : public platform::FileSystem {
public:
    enum class Operation : std::size_t { CreateDirectories, CreateFile, Write, Sync, Close, Rename, SyncDirectory, Remove, Read, Count };

    // The next `times` calls of the operation fail with the error.
    void fail(Operation, std::errc, int times = 1);
    void set_free_bytes(std::optional<std::uint64_t>);
    // Every fsync advances the clock by this much.
    void set_sync_duration(FakeClock&, std::chrono::nanoseconds);
    // Calls of the operation block until `release`, as on a disk that stopped answering.
    void hold(Operation);
    void release();
    [[nodiscard]] int calls(Operation) const;

    std::error_code create_directories(std::filesystem::path const&) override;
    std::expected<std::unique_ptr<platform::WritableFile>, std::error_code> create_file(std::filesystem::path const&) override;
    std::error_code rename(std::filesystem::path const& from, std::filesystem::path const& to) override;
    std::error_code sync_directory(std::filesystem::path const&) override;
    std::error_code remove_file(std::filesystem::path const&) override;
    std::expected<std::vector<std::uint8_t>, std::error_code> read_file(std::filesystem::path const&) override;
    std::uint64_t free_bytes(std::filesystem::path const&) override;

    // Counts the call and answers the injected failure, if one is due.
    std::error_code enter(Operation);
    void after_sync();

private:
    struct Injected {
        std::errc error {};
        int remaining { 0 };
    };

    platform::FileSystem& m_real = platform::system_file_system();
    mutable std::mutex m_mutex;
    std::array<Injected, static_cast<std::size_t>(Operation::Count)> m_failures {}; // Guarded by m_mutex.
    std::array<int, static_cast<std::size_t>(Operation::Count)> m_calls {}; // Guarded by m_mutex.
    std::array<bool, static_cast<std::size_t>(Operation::Count)> m_held {}; // Guarded by m_mutex.
    std::condition_variable m_released;
    std::optional<std::uint64_t> m_free_bytes; // Guarded by m_mutex.
    FakeClock* m_clock { nullptr }; // Guarded by m_mutex.
    std::chrono::nanoseconds m_sync_duration {}; // Guarded by m_mutex.
};

}
