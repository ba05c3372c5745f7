/*
 * Passes file work through to the real file system, but first runs each counted operation through
 * `enter`, which counts the call, blocks it while the operation is held and then gives back an
 * injected error if one is due. An error from `enter` ends the operation before the real file
 * system is touched. Files made by `create_file` are wrapped so that their writes, syncs and
 * closes take the same path and share the same counters and mutex.
 */
#include "fakes/fake_file_system.h"

namespace mervalo::test {

namespace {

using Operation = FakeFileSystem::Operation;

// Keeps a reference to the file system that made it, so that file system must outlive every file
// it hands out.
class FakeWritableFile final : public platform::WritableFile {
public:
    FakeWritableFile(std::unique_ptr<platform::WritableFile> real, FakeFileSystem& file_system)
        : m_real(std::move(real))
        , m_file_system(file_system)
    {
    }

    std::error_code write_all(std::span<std::uint8_t const> bytes) override
    {
        if (auto error = m_file_system.enter(Operation::Write))
            return error;
        return m_real->write_all(bytes);
    }

    // Counts as a Write just like `write_all`, so one injected Write failure hits whichever of the
    // two is called next.
    std::error_code write_at(std::uint64_t offset, std::span<std::uint8_t const> bytes) override
    {
        if (auto error = m_file_system.enter(Operation::Write))
            return error;
        return m_real->write_at(offset, bytes);
    }

    std::error_code sync() override
    {
        if (auto error = m_file_system.enter(Operation::Sync))
            return error;
        // Reached only when no failure was injected, so a sync made to fail leaves the clock where
        // it was.
        m_file_system.after_sync();
        return m_real->sync();
    }

    std::error_code close() override
    {
        if (auto error = m_file_system.enter(Operation::Close))
            return error;
        return m_real->close();
    }

private:
    std::unique_ptr<platform::WritableFile> m_real;
    FakeFileSystem& m_file_system;
};

}

void FakeFileSystem::fail(Operation operation, std::errc error, int times)
{
    std::lock_guard lock(m_mutex);
    // Replaces what was left of an earlier injection instead of adding to it. With `times` at 2,
    // the next two calls fail and the third goes through.
    m_failures[static_cast<std::size_t>(operation)] = { error, times };
}

void FakeFileSystem::set_free_bytes(std::optional<std::uint64_t> bytes)
{
    std::lock_guard lock(m_mutex);
    m_free_bytes = bytes;
}

void FakeFileSystem::set_sync_duration(FakeClock& clock, std::chrono::nanoseconds duration)
{
    std::lock_guard lock(m_mutex);
    // Only the address is kept, so the clock must live as long as files may still be synced.
    m_clock = &clock;
    m_sync_duration = duration;
}

void FakeFileSystem::hold(Operation operation)
{
    std::lock_guard lock(m_mutex);
    m_held[static_cast<std::size_t>(operation)] = true;
}

void FakeFileSystem::release()
{
    {
        std::lock_guard lock(m_mutex);
        // Lets go of every held operation at once, not just one.
        m_held.fill(false);
    }
    m_released.notify_all();
}

int FakeFileSystem::calls(Operation operation) const
{
    std::lock_guard lock(m_mutex);
    return m_calls[static_cast<std::size_t>(operation)];
}

// The order is count, wait, then fail, all under one lock that is given up only while waiting.
std::error_code FakeFileSystem::enter(Operation operation)
{
    std::unique_lock lock(m_mutex);
    auto const index = static_cast<std::size_t>(operation);
    // Counted before the wait, so a test can see through `calls` that a thread has arrived and is
    // blocked.
    ++m_calls[index];
    // The predicate is checked again on each wake-up, so a spurious one does not let a held call
    // through.
    m_released.wait(lock, [&] { return !m_held[index]; });
    // Looked up after the wait, so a failure injected while the call was held still applies to it.
    if (m_failures[index].remaining == 0)
        return {};
    --m_failures[index].remaining;
    return std::make_error_code(m_failures[index].error);
}

void FakeFileSystem::after_sync()
{
    std::lock_guard lock(m_mutex);
    if (m_clock)
        m_clock->advance(m_sync_duration);
}

std::error_code FakeFileSystem::create_directories(std::filesystem::path const& folder)
{
    if (auto error = enter(Operation::CreateDirectories))
        return error;
    return m_real.create_directories(folder);
}

std::expected<std::unique_ptr<platform::WritableFile>, std::error_code> FakeFileSystem::create_file(std::filesystem::path const& path)
{
    if (auto error = enter(Operation::CreateFile))
        return std::unexpected(error);
    auto file = m_real.create_file(path);
    if (!file)
        return std::unexpected(file.error());
    // The wrapper takes over the real file and reports back to this object for each later
    // operation.
    return std::make_unique<FakeWritableFile>(std::move(*file), *this);
}

std::error_code FakeFileSystem::rename(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (auto error = enter(Operation::Rename))
        return error;
    return m_real.rename(from, to);
}

std::error_code FakeFileSystem::sync_directory(std::filesystem::path const& folder)
{
    if (auto error = enter(Operation::SyncDirectory))
        return error;
    return m_real.sync_directory(folder);
}

std::error_code FakeFileSystem::remove_file(std::filesystem::path const& path)
{
    if (auto error = enter(Operation::Remove))
        return error;
    return m_real.remove_file(path);
}

std::expected<std::vector<std::uint8_t>, std::error_code> FakeFileSystem::read_file(std::filesystem::path const& path)
{
    if (auto error = enter(Operation::Read))
        return std::unexpected(error);
    return m_real.read_file(path);
}

// Does not go through `enter`, so it is neither counted, held nor failed. The lock covers only the
// look at the override.
std::uint64_t FakeFileSystem::free_bytes(std::filesystem::path const& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_free_bytes)
            return *m_free_bytes;
    }
    return m_real.free_bytes(path);
}

}
