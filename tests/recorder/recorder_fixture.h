#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "db/database.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_file_system.h"
#include "recorder/recorder.h"
#include "recorder/start.h"
#include "store_update/install_gate.h"
#include "support/audio_feeder.h"
#include "support/temp_dir.h"

namespace mervalo::test {

// Polls until the condition holds, at most `limit`; true when it did.
template <typename Condition>
bool wait_until(Condition const& condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The real capture clock until `stall`: from then on every wait of a capture thread blocks until
// `release`, as in a device call that never returns.
class StallingCaptureClock final : public audio::CaptureClock {
public:
    platform::Clock::Instant now() const override { return std::chrono::steady_clock::now(); }

    void sleep_for(std::chrono::nanoseconds duration) override
    {
        wait_while_stalled();
        std::this_thread::sleep_for(duration);
    }

    std::optional<platform::AudioBuffer> wait_buffer(platform::BufferQueue& buffers, std::chrono::nanoseconds timeout) override
    {
        wait_while_stalled();
        return buffers.wait_for(timeout);
    }

    void stall()
    {
        std::lock_guard lock(m_mutex);
        m_stalled = true;
    }

    // Threads waiting in a stalled call.
    int parked()
    {
        std::lock_guard lock(m_mutex);
        return m_parked;
    }

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stalled = false;
        }
        m_released.notify_all();
    }

private:
    void wait_while_stalled()
    {
        std::unique_lock lock(m_mutex);
        ++m_parked;
        m_released.wait(lock, [this] { return !m_stalled; });
        --m_parked;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stalled { false }; // Guarded by m_mutex.
    int m_parked { 0 }; // Guarded by m_mutex.
};

// A migrated database in the folder.
inline std::shared_ptr<db::SharedDatabase> open_test_database(TempDir const& folder)
{
    auto opened = db::open_database(folder / "mervalo.sqlite");
    if (!opened)
        throw std::runtime_error("open_database failed: " + debug_string(opened.error()));
    return *std::move(opened);
}

inline crypto::AudioKey test_key()
{
    crypto::AudioKey key;
    key.bytes.fill(7);
    return key;
}

// A recorder on the fake audio backend with a tone playing into it, a migrated database in a
// temporary data folder and the install gate that a start holds.
class RecorderFixture : public ::testing::Test {
protected:
    explicit RecorderFixture(recorder::JoinLimits limits = {})
        : database(open_test_database(data))
        , recorder(data.path(), database, test_key(), clock,
              audio::CaptureServices { .backend = audio, .clock = capture_clock }, file_system, limits)
    {
    }

    // Everything a thread left behind by a timed-out join still uses must outlive it: the test
    // releases what it stalled, and this waits for those threads to let go. A recording still
    // running is stopped by the recorder's end.
    ~RecorderFixture() override
    {
        capture_clock->release();
        file_system.release();
        if (!recorder.is_recording_active())
            (void)wait_until([this] { return capture_clock.use_count() <= 2 && database.use_count() <= 2; });
    }

    Result<Uuid> start(std::string source = "manual")
    {
        return recorder::start_recording_task(recorder, gate, recorder::StartRequest { .source = std::move(source) });
    }

    std::int64_t count(std::string_view query)
    {
        auto const result = database->with([&](db::Connection& connection) -> Result<std::int64_t> {
            auto statement = TRY(connection.prepare(query));
            TRY(statement.step());
            return statement.int64(0);
        });
        EXPECT_TRUE(result.has_value()) << query;
        return result.value_or(-1);
    }

    TempDir data;
    FakeClock clock;
    FakeFileSystem file_system;
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    std::shared_ptr<StallingCaptureClock> capture_clock = std::make_shared<StallingCaptureClock>();
    std::shared_ptr<db::SharedDatabase> database;
    recorder::Recorder recorder;
    store_update::InstallGate gate { [](std::string_view) {} };
    AudioFeeder feeder { *audio };
};

}
